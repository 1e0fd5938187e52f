#!/usr/bin/env bash
# Long fuzzer run on the sanitizer build with a new seed (printed, so that a finding can be run
# again with --seed):
#   scripts/fuzz-long.sh [count] [more fuzz_decks.py options...]
#   scripts/fuzz-long.sh 0 --minutes 30        (as many decks as 30 minutes allow)
# Builds build-asan when it is missing. Seeds are the decks under examples/ and tests/, and the
# decks the verification suite last wrote into build-asan (run its tests first to include them).
# Failing decks, minimised, are kept in build-asan/fuzz-long/failures/.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
shift || true
count_option=(--count "$count")
[ "$count" = 0 ] && count_option=()
if [ ! -x build-asan/bin/radide ]; then
  bash scripts/setup.sh build-asan -DRADIDE_SANITIZE=ON -DRADIDE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
extra=()
[ -d build-asan/tests/verification ] && extra=(--seeds build-asan/tests/verification)
/usr/bin/python3 tests/fuzz/fuzz_decks.py --binary build-asan/bin/radide "${count_option[@]}" \
  --work build-asan/fuzz-long "${extra[@]}" "$@"
