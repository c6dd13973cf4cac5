#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and runs with.
# Idempotent: safe to run again on a machine that already has them.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain and tests
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # GStreamer 1.22
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-rtsp libgstrtspserver-1.0-dev
  gstreamer1.0-x gstreamer1.0-tools gstreamer1.0-plugins-base-apps
  # Boost and JSON
  libboost-dev libboost-system-dev libboost-regex-dev nlohmann-json3-dev
  # SRT
  libsrt1.5-gnutls
  # X11 and the virtual display
  xvfb xauth x11-utils libx11-dev libxext-dev libxcomposite-dev libxfixes-dev libxrender-dev libxrandr-dev
  # RTMP test server
  nginx libnginx-mod-rtmp
  # fuzzers and sanitizer runtimes for clang
  clang clang-14 libclang-rt-14-dev
  # source formatting (scripts/format.sh)
  clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
# nginx's package starts its system service on install; hold service starts back
# for the duration of this install only.
policy=/usr/sbin/policy-rc.d
held=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  held=1
fi
trap '[ "$held" -eq 1 ] && $SUDO rm -f "$policy"' EXIT
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
