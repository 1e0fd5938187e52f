#!/usr/bin/env bash
# Long fuzzer run on the sanitizer build with a new seed (printed, so that a finding can be run
# again with --seed):
#   scripts/fuzz-long.sh [count] [more fuzz_decks.py options...]
#   scripts/fuzz-long.sh 0 --minutes 30        (as many decks as 30 minutes allow)
# Builds the instrumented program (build/bin/radide-san) when it is missing. Seeds are the decks
# under examples/ and tests/, and the decks the sanitizer half of the verification suite last
# wrote into build/tests-san (run its tests first to include them).
# Failing decks, minimised, are kept in build/fuzz-long/failures/.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
shift || true
count_option=(--count "$count")
[ "$count" = 0 ] && count_option=()
if [ ! -x build/bin/radide-san ]; then
  RADIDE_TARGETS=radide-san bash scripts/setup.sh build -DRADIDE_SANITIZE=ON
fi
extra=()
[ -d build/tests-san/verification ] && extra=(--seeds build/tests-san/verification)
/usr/bin/python3 tests/fuzz/fuzz_decks.py --binary build/bin/radide-san "${count_option[@]}" \
  --work build/fuzz-long "${extra[@]}" "$@"
