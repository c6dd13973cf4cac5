#!/usr/bin/env bash
# The main job: the host simulator loads the plug-in module "DeduVU_qarn.acf" as the host
# does and drives it for 10 seconds: the host's playback (a test picture of 1280 x 720 at
# 25 fps and a 1 kHz tone) streams as window 0 with audio over SRT to a local receiver,
# started through the plug-in's control service as the companion application would. It
# prints a JSON summary (what the receiver got, the plug-in's statistics, the service
# pipe's lines) and exits non-zero when a check failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ORU_BUILD_DIR:-build}
bash scripts/install-deps.sh >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target DeduVU_qarn hostsim sim_receiver hostsim_fake_companion >/dev/null
export GST_DEBUG="*:0"
exec "$build/tools/hostsim/hostsim" --main-job --seconds 10
