#!/usr/bin/env bash
# Segment-to-segment contact cost against the size of the contact: a block strip (n eight-node
# quadrilaterals, 1 m x 0.1 m) pressed by 2 mm onto a base strip of the same height whose faces
# are 1.5 times as long (2n/3 cells), frictionless penalty contact (1e6), DISCRETISATION=
# SEGMENTMORTAR, 2 n + 1 slave nodes. For each size it runs the program once and prints, from the
# run's own time table and log: the slave nodes, the contact work per Newton iteration ("contact
# assembling" over the iterations), the solver per iteration, the contact storage the log's
# memory table counts (the surfaces and the segment-to-segment work, in MB) and the peak memory
# of the run. Not a test: the figures go to docs/performance.md.
#
# usage: bench/run_segment_mortar_scaling.sh <build-dir> [faces ...]   (default: 1000 2000 4000,
#        that is 2,001, 4,001 and 8,001 slave nodes)
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd)
shift
SIZES=("${@:-1000 2000 4000}")
read -r -a SIZES <<< "${SIZES[*]}"
WORK=$(mktemp -d /tmp/segment-scaling.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

deck() {  # deck <n>
  python3 - "$@" <<'PY'
import sys
n = int(sys.argv[1]); m = max(2, (2 * n) // 3)
L, H = 1.0, 0.1
nodes = []
def node(x, y):
    nodes.append(' %d, %.12g, %.12g' % (len(nodes) + 1, x, y))
    return len(nodes)
def strip(nc, y0, y1):  # one row of cells: element node lists, bottom and top nodes
    b = [node(i * L / nc, y0) for i in range(nc + 1)]
    t = [node(i * L / nc, y1) for i in range(nc + 1)]
    bm = [node((i + 0.5) * L / nc, y0) for i in range(nc)]
    tm = [node((i + 0.5) * L / nc, y1) for i in range(nc)]
    lm = [node(i * L / nc, 0.5 * (y0 + y1)) for i in range(nc + 1)]
    cells = [(b[i], b[i + 1], t[i + 1], t[i], bm[i], lm[i + 1], tm[i], lm[i]) for i in range(nc)]
    return cells, b + bm, t + tm
base, bottom, _ = strip(m, -H, 0.0)
block, _, top = strip(n, 0.0, H)
o = ['*NODE'] + nodes + ['*ELEMENT, TYPE=U8-SOLID']
o += [' %d, ' % (k + 1) + ', '.join(map(str, c)) for k, c in enumerate(base + block)]
o += ['*ELSET, ELSET=BASE, GENERATE', ' 1, %d, 1' % m, '*ELSET, ELSET=BLOCK, GENERATE', ' %d, %d, 1' % (m + 1, m + n)]
o += ['*NSET, NSET=BOT'] + [' %d' % k for k in bottom] + ['*NSET, NSET=TOP'] + [' %d' % k for k in top]
o += ['*SURFACE, NAME=KF', ' BLOCK, S1', '*SURFACE, NAME=GF', ' BASE, S3']
o += ['*SOLID SECTION, ELSET=BASE, MATERIAL=EL', '*SOLID SECTION, ELSET=BLOCK, MATERIAL=EL',
      '*MATERIAL, NAME=EL', '*MECHANICAL=LINEAR_ELASTICITY', ' 10000., 0.2', '*DENSITY', ' 2.']
o += ['*INTERACTION, NAME=IA, MECHANICAL=PENALTY', ' 1.0E6',
      '*CONTACT PAIR, INTERACTION=IA, DISCRETISATION=SEGMENTMORTAR', ' KF, GF']
o += ['*STEP, NAME=PRESS', '*STATIC', ' 1., 1., 1e-4, 1.', '*BOUNDARY', ' BOT, U1, 0.', ' BOT, U2, 0.',
      ' TOP, U1, 0.', ' TOP, U2, -0.002', '*END STEP']
print('\n'.join(o))
PY
}

timer() {  # timer <sta> <row name>: the seconds of the row of the time table
  awk -v name="$2" 'index($0, name) { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+(E[-+][0-9]+)?$/) { print $i; exit } }' "$1"
}

printf '%8s %12s %10s %12s %9s\n' slaves "contact/it s" "solve/it s" "contact MB" "peak MiB"
for n in "${SIZES[@]}"; do
  job=$WORK/s_$n
  deck "$n" > "$job.inp"
  (cd "$WORK" && /usr/bin/time -f '%M' -o "$job.rss" "$BUILD/bin/radide" inp="$job.inp" out="$job" ncpus=1 > /dev/null)
  its=$(awk '/Total number of iterations/ { print $NF }' "$job.sta" | tail -1)
  contact=$(timer "$job.sta" "contact assembling")
  solve=$(timer "$job.sta" "solver")
  stored=$(awk '/contact surfaces, nodes and records|segment-to-segment work/ { s += $(NF-1) } END { print s + 0 }' "$job.log")
  printf '%8d %12.3f %10.3f %12s %9d\n' $((2 * n + 1)) "$(echo "$contact / $its" | bc -l)" \
    "$(echo "$solve / $its" | bc -l)" "$stored" $(( $(cat "$job.rss") / 1024 ))
done
