#!/usr/bin/env bash
# Contact cost against the size of the contact: a block (n x n x 1 eight-node hexahedra, 1 m x 1 m
# x 0.1 m) pressed by 2 mm onto a base of the same cells (frictionless penalty contact, 1e6), the
# meshes matching, (n + 1)^2 slave nodes; with DIM=2 a plane strip of n x 1 eight-node
# quadrilaterals (1 m x 0.1 m) on a base of the same cells, 2n + 1 slave nodes (segment-to-segment
# contact is built for plane models with mid-side nodes only). For each discretisation (NTN, NTS, SEGMENTMORTAR; a suffix -NLGEOM runs the
# step under NLGEOM) and size it runs the program once and prints, from the run's own time table
# and log: the slave nodes, the contact set-up with the couplings it reserves ("initialize contact
# conditions"), the contact work per Newton iteration ("contact assembling" over the iterations),
# the solver per iteration, the non-zeros of the system, the left-hand side the log estimates (its
# non-zeros, 8 bytes each, in 10^6 bytes) and the peak memory of the run. Not a test: the figures
# go to docs/performance.md.
#
# usage: bench/run_contact_scaling.sh <build-dir> [sizes ...]    (default sizes: 45 100 141,
#        that is 2,116, 10,201 and 20,164 slave nodes; DISCRETISATIONS="NTN NTS NTN-NLGEOM";
#        DIM=2: n cells, 2n + 1 slave nodes, e.g. 1000 5000 10000)
set -euo pipefail
BUILD=$(cd "${1:?build directory}" && pwd)
shift
SIZES=("${@:-45 100 141}")
read -r -a SIZES <<< "${SIZES[*]}"
DISCS=${DISCRETISATIONS:-"NTN NTS NTN-NLGEOM"}
DIM=${DIM:-3}
WORK=$(mktemp -d /tmp/contact-scaling.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

deck2() {  # deck2 <n> <discretisation> <nlgeom 0|1>: the plane strip of 8-node quadrilaterals
  python3 - "$@" <<'EOF'
import sys
n, disc, nl = int(sys.argv[1]), sys.argv[2], sys.argv[3] == '1'
o = ['*NODE']
# rows: 0 the bottom (2n + 1 nodes), 1 the mid-side nodes of the vertical edges (n + 1), 2 the top
def nid(b, row, i): return b * 10**7 + row * (2 * n + 1) + i + 1
for b, y0 in ((0, 0.0), (1, 0.1)):
    for i in range(2 * n + 1):
        o.append(' %d, %.9g, %.9g' % (nid(b, 0, i), i / (2 * n), y0))
        o.append(' %d, %.9g, %.9g' % (nid(b, 2, i), i / (2 * n), y0 + 0.1))
    for i in range(n + 1):
        o.append(' %d, %.9g, %.9g' % (nid(b, 1, i), i / n, y0 + 0.05))
o.append('*ELEMENT, TYPE=U8-SOLID')
for b in (0, 1):
    for i in range(n):
        c = [nid(b, 0, 2 * i), nid(b, 0, 2 * i + 2), nid(b, 2, 2 * i + 2), nid(b, 2, 2 * i),
             nid(b, 0, 2 * i + 1), nid(b, 1, i + 1), nid(b, 2, 2 * i + 1), nid(b, 1, i)]
        o.append(' %d, ' % (b * 10**7 + i + 1) + ', '.join(map(str, c)))
o += ['*NSET, NSET=BOT, GENERATE', ' %d, %d, 1' % (nid(0, 0, 0), nid(0, 0, 2 * n)),
      '*NSET, NSET=TOP, GENERATE', ' %d, %d, 1' % (nid(1, 2, 0), nid(1, 2, 2 * n)),
      '*ELSET, ELSET=BASE, GENERATE', ' 1, %d, 1' % n, '*ELSET, ELSET=BLOCK, GENERATE',
      ' %d, %d, 1' % (10**7 + 1, 10**7 + n)]
o += ['*SURFACE, NAME=KF', ' BLOCK, S1', '*SURFACE, NAME=GF', ' BASE, S3']
o += ['*SOLID SECTION, ELSET=BASE, MATERIAL=EL', '*SOLID SECTION, ELSET=BLOCK, MATERIAL=EL',
      '*MATERIAL, NAME=EL', '*MECHANICAL=LINEAR_ELASTICITY', ' 10000., 0.2', '*DENSITY', ' 2.']
o += ['*INTERACTION, NAME=IA, MECHANICAL=PENALTY', ' 1.0E6',
      '*CONTACT PAIR, INTERACTION=IA, DISCRETISATION=%s' % disc, ' KF, GF']
o += ['*STEP, NAME=PRESS' + (', NLGEOM' if nl else ''), '*STATIC', ' 1., 1., 1e-4, 1.', '*BOUNDARY',
      ' BOT, U1, 0.', ' BOT, U2, 0.', ' TOP, U1, 0.', ' TOP, U2, -0.002', '*END STEP']
print('\n'.join(o))
EOF
}

deck() {  # deck <n> <discretisation> <nlgeom 0|1>
  if [ "$DIM" = 2 ]; then deck2 "$@"; return; fi
  python3 - "$@" <<'EOF'
import sys
n, disc, nl = int(sys.argv[1]), sys.argv[2], sys.argv[3] == '1'
o = ['*NODE']
def nid(b, i, j, k): return b * 10**7 + k * (n + 1)**2 + j * (n + 1) + i + 1
for b, z0 in ((0, 0.0), (1, 0.1)):
    for k in range(2):
        for j in range(n + 1):
            for i in range(n + 1):
                o.append(' %d, %.9g, %.9g, %.9g' % (nid(b, i, j, k), i / n, j / n, z0 + 0.1 * k))
o.append('*ELEMENT, TYPE=U8-SOLID-3D')
for b in (0, 1):
    for j in range(n):
        for i in range(n):
            c = [nid(b, i, j, 0), nid(b, i+1, j, 0), nid(b, i+1, j+1, 0), nid(b, i, j+1, 0),
                 nid(b, i, j, 1), nid(b, i+1, j, 1), nid(b, i+1, j+1, 1), nid(b, i, j+1, 1)]
            o.append(' %d, ' % (b * 10**7 + j * n + i + 1) + ', '.join(map(str, c)))
o += ['*ELSET, ELSET=BASE, GENERATE', ' 1, %d, 1' % (n * n), '*ELSET, ELSET=BLOCK, GENERATE',
      ' %d, %d, 1' % (10**7 + 1, 10**7 + n * n), '*NSET, NSET=BOT, GENERATE', ' 1, %d, 1' % ((n + 1)**2),
      '*NSET, NSET=TOP, GENERATE', ' %d, %d, 1' % (10**7 + (n + 1)**2 + 1, 10**7 + 2 * (n + 1)**2)]
o += ['*SURFACE, NAME=KF', ' BLOCK, S1', '*SURFACE, NAME=GF', ' BASE, S2']
o += ['*SOLID SECTION, ELSET=BASE, MATERIAL=EL', '*SOLID SECTION, ELSET=BLOCK, MATERIAL=EL',
      '*MATERIAL, NAME=EL', '*MECHANICAL=LINEAR_ELASTICITY', ' 10000., 0.2', '*DENSITY', ' 2.']
o += ['*INTERACTION, NAME=IA, MECHANICAL=PENALTY', ' 1.0E6',
      '*CONTACT PAIR, INTERACTION=IA, DISCRETISATION=%s' % disc, ' KF, GF']
o += ['*STEP, NAME=PRESS' + (', NLGEOM' if nl else ''), '*STATIC', ' 1., 1., 1e-4, 1.', '*BOUNDARY',
      ' BOT, U1, 0.', ' BOT, U2, 0.', ' BOT, U3, 0.', ' TOP, U1, 0.', ' TOP, U2, 0.', ' TOP, U3, -0.002', '*END STEP']
print('\n'.join(o))
EOF
}

timer() {  # timer <sta> <row name>: the seconds of the row of the time table
  awk -v name="$2" 'index($0, name) { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+(E[-+][0-9]+)?$/) { print $i; exit } }' "$1"
}

printf '%-18s %8s %10s %12s %10s %10s %9s %9s\n' discret. slaves "set-up s" "contact/it s" "solve/it s" "non-zeros" "lhs MB" "peak MiB"
for d in $DISCS; do
  for n in "${SIZES[@]}"; do
    disc=${d%-NLGEOM}
    nl=0; [ "$d" != "$disc" ] && nl=1
    job=$WORK/c_${d}_$n
    deck "$n" "$disc" "$nl" > "$job.inp"
    (cd "$WORK" && /usr/bin/time -f '%M' -o "$job.rss" "$BUILD/bin/radide" inp="$job.inp" out="$job" ncpus=1 > /dev/null)
    its=$(awk '/Total number of iterations/ { print $NF }' "$job.sta" | tail -1)
    setup=$(timer "$job.sta" "initialize contact conditions")
    contact=$(timer "$job.sta" "contact assembling")
    solve=$(timer "$job.sta" "solver")
    lhs=$(awk '/left-hand-side/ { print $(NF-1) }' "$job.log" | tail -1)
    nnz=$(awk '/non-zero entries/ { for (i = 1; i < NF; ++i) if ($(i + 1) == "non-zero") v = $i } END { print v }' "$job.sta")
    slaves=$(( (n + 1) * (n + 1) ))
    if [ "$DIM" = 2 ]; then slaves=$(( 2 * n + 1 )); fi
    printf '%-18s %8d %10.3f %12.3f %10.3f %10s %9s %9d\n' "$d" "$slaves" "$setup" \
      "$(awk -v a="$contact" -v b="$its" 'BEGIN { print a / b }')" "$(awk -v a="$solve" -v b="$its" 'BEGIN { print a / b }')" "$nnz" "$lhs" $(( $(cat "$job.rss") / 1024 ))
  done
done
