#!/usr/bin/env bash
# The main job: the engine's example program streams a test picture and tone for 10
# seconds over SRT (H.264 and AAC in MPEG-TS) through one engine pipeline to a listener on
# 127.0.0.1 that it starts itself, and reports what arrived. Exits non-zero when nothing
# arrived.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ORU_BUILD_DIR:-build}
bash scripts/install-deps.sh >/dev/null
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target oru_example_srt >/dev/null
export GST_DEBUG="*:0"
exec "$build/tools/example/oru_example_srt" 10
