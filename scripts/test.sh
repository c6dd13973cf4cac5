#!/usr/bin/env bash
# The project's test command: installs what it needs, configures, builds, checks the
# GStreamer elements, and runs the whole test suite under a virtual X display.
# Then builds and runs the tests marked for them under ASan+UBSan and under TSan.
# Ends with one "N passed, N failed" line; exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${ORU_JOBS:-$(nproc)}
build=${ORU_BUILD_DIR:-build}

step() { echo; echo "== $* ($(date +%T))"; }

step "install dependencies"
bash scripts/install-deps.sh || { echo "tests: 0 passed, 1 failed"; exit 1; }

step "configure"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_WERROR=ON \
  || { echo "tests: 0 passed, 1 failed"; exit 1; }

step "build"
cmake --build "$build" -j"$jobs" || { echo "tests: 0 passed, 1 failed"; exit 1; }

step "preflight"
bash scripts/preflight.sh || { echo "tests: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
skipped=0
# Runs ctest in a build tree and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local log="$dir/ctest-last.log"
  # -noreset: Xvfb otherwise resets whenever its last client disconnects, and a
  # connection opened during that reset fails ("Could not open display").
  ORU_REQUIRE_X11=1 xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp -noreset" \
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure "$@" 2>&1 | tee "$log"
  local line total bad skip
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    if grep -q 'No tests were found' "$log"; then return 0; fi
    failed=$((failed + 1)); return 0
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  # ctest counts skipped tests among the passed ones; report them apart.
  skip=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
  passed=$((passed + total - bad - skip))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
}

step "tests"
export ORU_REQUIRE_X11=1
run_ctest "$build" -LE bench

# Sanitizer stages: each tree builds only the test targets marked for it
# (oru_sanitizer_tests in CMake: target oru_asan_tests / oru_tsan_tests) and runs the
# tests labelled for it.
sanitizer_stage() {
  local kind=$1 label=$2 dir="${build}-$2"
  step "sanitizer build: $kind"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_WERROR=ON \
         -DORU_SANITIZE="$kind" >/dev/null \
     || ! cmake --build "$dir" -j"$jobs" --target "oru_${label}_tests"; then
    failed=$((failed + 1)); return 0
  fi
  step "sanitizer tests: $kind"
  # Fill the tree's plugin registry from an uninstrumented process first: otherwise each
  # instrumented test process scans and loads every installed plugin, and reports from
  # inside foreign plugins' load-time code bury the project's own.
  GST_REGISTRY="$dir/gst-registry.bin" gst-inspect-1.0 >/dev/null 2>&1 || true
  run_ctest "$dir" -L "$label" -LE bench
}
sanitizer_stage address asan
sanitizer_stage thread tsan

# Fuzz stage: the libFuzzer targets of the control service (clang tree), each run for a
# short while from its seeds; a crash or sanitizer report fails the stage.
fuzz_stage() {
  local dir="${build}-fuzz" name target log work
  step "fuzz build"
  if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_WERROR=ON -DORU_FUZZ=ON \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null \
     || ! cmake --build "$dir" -j"$jobs" --target fuzz_parseto fuzz_http_request; then
    failed=$((failed + 1)); return 0
  fi
  for target in parser/fuzz/fuzz_parseto websrv/fuzz/fuzz_http_request; do
    name=${target##*/}
    step "fuzz run: $name"
    log="$dir/$name.log"
    work=$(mktemp -d)
    if "$dir/oru_platform/$name" -max_total_time="${ORU_FUZZ_SECONDS:-30}" -timeout=60 -print_final_stats=1 \
         -dict="oru_platform/$target.dict" -artifact_prefix="$dir/" "$work" "oru_platform/${target%/*}/corpus" \
         >"$log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
    grep -E '^Done|stat::number_of_executed_units|ERROR|SUMMARY' "$log" | head -n 5
    rm -rf "$work"
  done
}
fuzz_stage

echo
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
