#!/usr/bin/env bash
# The capture plugins from the command-line tools, loaded from the project's modules:
# gst-inspect-1.0 of each element (its own properties, enumerations and metadata) and of
# the video plugin (the device provider), and gst-device-monitor-1.0 on the fake desktop.
# Usage: check_sck_cli.sh <plugin-dir>
set -u
dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GST_PLUGIN_PATH="$dir" GST_REGISTRY="$tmp/registry.bin"
status=0
fail() { echo "$1"; echo "FAILED: $2"; status=1; }
own_props() {
  sed -n '/^Element Properties:/,/^[A-Z]/p' <<<"$1" | sed -nE 's/^  ([a-z0-9-]+) *:.*/\1/p' |
    grep -vxE 'blocksize|do-timestamp|name|num-buffers|parent|typefind' | sort | tr '\n' ' '
}
expect_lines() {  # <output> <what> <line>...
  local out=$1 what=$2; shift 2
  for l in "$@"; do grep -qF -- "$l" <<<"$out" || fail "$out" "$what lacks: $l"; done
}

out=$(ORU_SCK_BACKEND=fake timeout 20 gst-inspect-1.0 orusckvideosrc 2>&1) || fail "$out" "inspect orusckvideosrc"
got=$(own_props "$out")
want="captured-display-id captured-display-idx captured-window-id captured-window-name colorspace framerate pixel-format show-cursor "
[ "$got" = "$want" ] || fail "$out" "orusckvideosrc properties: '$got'"
expect_lines "$out" orusckvideosrc \
  "Long-name                ORU ScreenCaptureKit Video Source" "Klass                    Source/Video" \
  "Author                   qarn" "Rank                     none (0)" \
  'Enum "GstOruSckVideoSrcColorSpace" Default: 0, "srgb"' \
  'Enum "GstOruSckVideoSrcPixelFormat" Default: 875704422, "420"' \
  "(1111970369): bgra             - BGRA 32 bits" "(2019963956): 444-10           - 4:4:4, 10 bits" \
  "(2): p3-hlg" "Range: 0/2147483647 - 2147483647/1 Default: 30/1"

# Creating the audio element builds its stream: without a display or a chosen backend
# that must still answer at once.
start=$(date +%s%N)
out=$(env -u DISPLAY -u ORU_SCK_BACKEND timeout 20 gst-inspect-1.0 orusckaudiosrc 2>&1) ||
  fail "$out" "inspect orusckaudiosrc"
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -lt 4000 ] || fail "$out" "inspect orusckaudiosrc took ${took} ms"
got=$(own_props "$out")
want="captured-app-id captured-app-name captured-window-id captured-window-name ignored-app-name "
[ "$got" = "$want" ] || fail "$out" "orusckaudiosrc properties: '$got'"
expect_lines "$out" orusckaudiosrc "Long-name                ORU ScreenCaptureKit Audio Source" \
  "Klass                    Source/Audio" "Rank                     primary (256)" \
  "Gets audio from display and applications using Screen Capture Kit API on MacOs >=13"

out=$(ORU_SCK_BACKEND=fake timeout 20 gst-inspect-1.0 orusckvideo 2>&1) || fail "$out" "inspect orusckvideo"
expect_lines "$out" orusckvideo "orusckdeviceprovider: ScreenCaptureKit Device Provider" \
  "orusckvideosrc: ORU ScreenCaptureKit Video Source" "Filename                 $dir/"

out=$(ORU_SCK_BACKEND=fake timeout 20 gst-device-monitor-1.0 Source 2>&1) || fail "$out" "gst-device-monitor-1.0"
expect_lines "$out" gst-device-monitor-1.0 "name  : Fake Display" "class : Monitor/Source" "sck.id = 1" \
  "display.size.width = 1920"

[ $status -eq 0 ] && echo "command-line checks passed"
exit $status
