#!/usr/bin/env bash
# Runs every example deck into examples/run/ (building first when needed) and draws one picture
# per example into examples/pictures/ from the runs' own result files:
#   bash scripts/make-example-pictures.sh [example ...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bin/radide ] || bash scripts/setup.sh build
for m in matplotlib vtk; do
  /usr/bin/python3 -c "import $m" 2>/dev/null || {
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends python3-matplotlib python3-vtk9
    break
  }
done
mkdir -p examples/run
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=(cube_selfweight strip_footing circular_footing two_steps clay_consolidation slope_reduction mcc_triaxial
         shear_wave cyclic_simple_shear undrained_cyclic_triaxial hca_foundation wall_pullout restart
         staged_excavation strip_consolidation footing_contact)
fi
cd examples/run
for n in "${names[@]}"; do
  if [ "$n" = restart ]; then
    ../../build/bin/radide inp=../restart_first out=restart_first ncpus=4 > restart_first.screen
    ../../build/bin/radide inp=../restart_second out=restart_second oldjob=restart_first ncpus=4 > restart_second.screen
  else
    ../../build/bin/radide inp="../$n" out="$n" ncpus=4 > "$n.screen"
  fi
  echo "ran $n"
done
cd ../..
/usr/bin/python3 scripts/plot-examples.py examples/run examples/pictures "${names[@]}"
