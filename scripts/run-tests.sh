#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same with AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Tests run side by side: threads that wait for work sleep instead of spinning, so that one
# test's idle threads do not take the cores another test computes on.
export OMP_WAIT_POLICY=passive

timed() {  # timed <label> <command...>
  local t0=$SECONDS
  "${@:2}"
  echo "== $1 took $((SECONDS - t0)) s"
}

timed "build (release)" bash scripts/setup.sh build
timed "tests (release)" ctest --test-dir build --output-on-failure -j "$jobs"

timed "build (sanitizers)" bash scripts/setup.sh build-asan -DRADIDE_SANITIZE=ON -DRADIDE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  timed "tests (sanitizers)" ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE benchmark
