#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same with AddressSanitizer
# and UndefinedBehaviorSanitizer (label "sanitizers"), without the long verification decks
# (label "long"), which run in the release half only. Each phase prints its time, each half its
# ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)  # the cores this process may use (taskset), not those of the machine
# Tests run side by side: threads that wait for work sleep instead of spinning, so that one
# test's idle threads do not take the cores another test computes on.
export OMP_WAIT_POLICY=passive

timed() {  # timed <label> <command...>
  local t0=$SECONDS
  "${@:2}"
  echo "== $1 took $((SECONDS - t0)) s"
}

# run_tests <label> <build dir> <ctest options...>: CTest, then its ten slowest tests.
run_tests() {
  local log="$2/ctest-output.log" t0=$SECONDS status=0
  ctest --test-dir "$2" --output-on-failure -j "$jobs" "${@:3}" 2>&1 | tee "$log" || status=$?
  echo "== tests ($1) took $((SECONDS - t0)) s"
  echo "== ten slowest tests ($1):"
  sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: (.*[^ ]) +\.+ *[^0-9]*([0-9.]+) sec$/\2 s  \1/p' "$log" |
    sort -rn | sed -n '1,10p'
  return "$status"
}

# One build tree holds both variants: the release build, and the program, its libraries and the
# test programs instrumented with the sanitizers (radide-san, test_*-san; -O1 with line tables).
# The tests' own code is compiled once for both.
timed "build (release and sanitizers)" bash scripts/setup.sh build -DRADIDE_SANITIZE=ON
run_tests release build -LE sanitizers
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_tests sanitizers build -L sanitizers -LE long
