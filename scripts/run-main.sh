#!/usr/bin/env bash
# The main job: streams a test picture and tone for 10 seconds over SRT (H.264 and AAC
# in MPEG-TS) to a local listener that this command starts, and reports what arrived.
# Exits non-zero when nothing arrived.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh >/dev/null
export GST_DEBUG="*:0"
port=$((20000 + RANDOM % 20000))
out=$(mktemp -d)
trap 'kill "${recv_pid:-0}" 2>/dev/null || true; rm -rf "$out"' EXIT

# The local receiver: an SRT listener that records what arrives.
gst-launch-1.0 -q -e srtsrc uri="srt://127.0.0.1:${port}?mode=listener" ! filesink location="$out/stream.ts" \
  >"$out/receiver.log" 2>&1 &
recv_pid=$!
sleep 1

echo "streaming 10 s of test picture and tone to srt://127.0.0.1:${port}"
timeout -s INT 10 gst-launch-1.0 -q -e \
  videotestsrc is-live=true pattern=smpte ! video/x-raw,width=1280,height=720,framerate=30/1 \
    ! videoconvert ! openh264enc bitrate=5000000 ! h264parse ! queue ! mux. \
  audiotestsrc is-live=true wave=sine freq=1000 ! audio/x-raw,rate=48000,channels=2 \
    ! audioconvert ! avenc_aac bitrate=64000 ! aacparse ! queue ! mux. \
  mpegtsmux name=mux ! srtsink uri="srt://127.0.0.1:${port}" wait-for-connection=false \
  >"$out/sender.log" 2>&1 || true
sleep 1
kill -INT "$recv_pid" 2>/dev/null || true
wait "$recv_pid" 2>/dev/null || true

bytes=$(stat -c %s "$out/stream.ts" 2>/dev/null || echo 0)
echo "receiver got $bytes bytes of MPEG-TS"
if [ "$bytes" -eq 0 ]; then
  echo "nothing arrived"; cat "$out/sender.log" "$out/receiver.log"; exit 1
fi
gst-discoverer-1.0 "$out/stream.ts" 2>/dev/null | sed -n '/Topology/,/Properties/p' || true
