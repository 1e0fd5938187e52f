#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests: scripts/run-tests.sh builds those),
# and runs the example analysis in examples/run/.
set -euo pipefail
cd "$(dirname "$0")/.."
RADIDE_TARGETS=radide bash scripts/setup.sh build
mkdir -p examples/run
cd examples/run
../../build/bin/radide inp=../cube_selfweight out=cube_selfweight ncpus=2
echo "Results: examples/run/cube_selfweight.*"
