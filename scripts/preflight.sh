#!/usr/bin/env bash
# Checks that every GStreamer element factory the project's pipelines use is present,
# and names the Debian package of each missing one.
set -u
declare -A FACTORIES=(
  [appsrc]=gstreamer1.0-plugins-base [appsink]=gstreamer1.0-plugins-base
  [videoconvert]=gstreamer1.0-plugins-base [videoscale]=gstreamer1.0-plugins-base
  [videorate]=gstreamer1.0-plugins-base [audiorate]=gstreamer1.0-plugins-base
  [audioresample]=gstreamer1.0-plugins-base [audioconvert]=gstreamer1.0-plugins-base
  [opusenc]=gstreamer1.0-plugins-base
  [identity]=libgstreamer1.0-0 [queue]=libgstreamer1.0-0 [fakesink]=libgstreamer1.0-0
  [jpegenc]=gstreamer1.0-plugins-good [flvmux]=gstreamer1.0-plugins-good
  [aacparse]=gstreamer1.0-plugins-good [autoaudiosink]=gstreamer1.0-plugins-good
  [videoflip]=gstreamer1.0-plugins-good
  [openh264enc]=gstreamer1.0-plugins-bad [h264parse]=gstreamer1.0-plugins-bad
  [rtmp2sink]=gstreamer1.0-plugins-bad [rtmp2src]=gstreamer1.0-plugins-bad
  [mpegtsmux]=gstreamer1.0-plugins-bad [tsdemux]=gstreamer1.0-plugins-bad
  [srtsink]=gstreamer1.0-plugins-bad [srtsrc]=gstreamer1.0-plugins-bad
  [voaacenc]=gstreamer1.0-plugins-bad [fakevideosink]=gstreamer1.0-plugins-bad
  [rtspclientsink]=gstreamer1.0-rtsp
  [avenc_aac]=gstreamer1.0-libav [avdec_h264]=gstreamer1.0-libav [avdec_aac]=gstreamer1.0-libav
  [opusparse]=gstreamer1.0-plugins-bad [opusdec]=gstreamer1.0-plugins-base
  [ximagesink]=gstreamer1.0-x
  [x264enc]=gstreamer1.0-plugins-ugly
)
missing=0
for f in $(printf '%s\n' "${!FACTORIES[@]}" | sort); do
  if ! gst-inspect-1.0 --exists "$f" >/dev/null 2>&1; then
    echo "missing GStreamer element $f (Debian package ${FACTORIES[$f]})"
    missing=$((missing + 1))
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "preflight: $missing GStreamer element(s) missing"
  exit 1
fi
echo "preflight: all ${#FACTORIES[@]} GStreamer elements present"
