#!/usr/bin/env bash
# Whole-run benchmarks of nonlinear and coupled analyses, at 1, 2, 4 and 8 threads:
#
#  footing        a smooth strip footing on a Mohr-Coulomb (Tresca) soil, c = 10 kPa, E = 1e5 kPa,
#                 nu = 0.3, modelled in 3D: 20 x 20 x 10 eight-node hexahedra (U8-SOLID-3D) on a
#                 domain 10 m x 10 m x 5 m deep, the footing of half width 1 m along the whole
#                 y extent, plane strain through U2 = 0 on the y faces. The pressure is ramped to
#                 90 % of Prandtl's limit (2 + pi) c in 10 increments.
#  consolidation  the clay layer of examples/clay_consolidation.inp in 3D: a quarter of a 2 m x 2 m
#                 square footing on 20 x 20 x 10 twenty-node hexahedra with pore pressure at the
#                 corners (U20P8-SAT, the 3D counterpart of U8P4-SAT), a geostatic step, a load
#                 step and a consolidation step of 10 increments.
#
# For each run it prints the run's own phase timers (from the time table of the status file:
# total, input, assembly with material integration, constraints, solve, output), the Newton
# iterations of each increment and the peak memory (/usr/bin/time -v). For the footing, the
# factorisation of the elastic stiffness of the same 20 x 20 x 10 hex8 mesh called directly
# (bench/bench_solver 20x20x10, CHOLMOD for this symmetric matrix) anchors the solve column.
#
#   bench/run_nonlinear_benchmark.sh [build-dir]     (THREADS="1 2 4 8", CASES="footing consolidation")
#
# Not a test: run it by hand on a quiet machine after building (Release). Decks and results go
# to <build-dir>/bench/nonlinear_runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
threads=${THREADS:-"1 2 4 8"}
cases=${CASES:-"footing consolidation"}
radide=$build/bin/radide
[ -x "$radide" ] || { echo "No program at $radide: build first (bash scripts/setup.sh $build)"; exit 1; }

source bench/bench_common.sh
require_time_tool

work=$build/bench/nonlinear_runs
mkdir -p "$work"

# Decks of both cases (python3 from Debian; structured meshes, hexahedra numbered bottom face
# first, twenty-node edge nodes in the usual order).
/usr/bin/python3 - "$work" <<'EOF'
import sys

work = sys.argv[1]
NX, NY, NZ = 20, 20, 10
LX, LY, LZ = 10.0, 10.0, 5.0


def mesh(quadratic):
    """Nodes on a (2NX+1)(2NY+1)(2NZ+1) lattice (quadratic) or (NX+1)(NY+1)(NZ+1); z from -LZ to 0."""
    s = 2 if quadratic else 1
    mx, my, mz = s * NX + 1, s * NY + 1, s * NZ + 1
    label = lambda i, j, k: 1 + i + mx * (j + my * k)
    used = set()
    elements = []
    for k in range(NZ):
        for j in range(NY):
            for i in range(NX):
                I, J, K = s * i, s * j, s * k
                c = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                pts = [(I + s * a, J + s * b, K + s * d) for a, b, d in c]
                if quadratic:
                    mid = lambda p, q: ((p[0] + q[0]) // 2, (p[1] + q[1]) // 2, (p[2] + q[2]) // 2)
                    edges = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
                    pts = pts + [mid(pts[a], pts[b]) for a, b in edges]
                conn = [label(*p) for p in pts]
                used.update(zip(conn, pts))
                elements.append((len(elements) + 1, conn, (i + 0.5) * LX / NX, (j + 0.5) * LY / NY, k == NZ - 1))
    nodes = sorted(used)
    xyz = {n: (p[0] * LX / (s * NX), p[1] * LY / (s * NY), -LZ + p[2] * LZ / (s * NZ)) for n, p in nodes}
    return xyz, elements


def node_block(xyz):
    return "*NODE\n" + "".join(" %d, %.6g, %.6g, %.6g\n" % (n, *xyz[n]) for n in sorted(xyz))


def nset(name, labels):
    labels = sorted(labels)
    lines = [", ".join(str(v) for v in labels[i:i + 12]) for i in range(0, len(labels), 12)]
    return "*NSET, NSET=%s\n" % name + "".join(" %s\n" % l for l in lines)


def elset(name, labels):
    labels = sorted(labels)
    lines = [", ".join(str(v) for v in labels[i:i + 12]) for i in range(0, len(labels), 12)]
    return "*ELSET, ELSET=%s\n" % name + "".join(" %s\n" % l for l in lines)


def sides(xyz):
    eps = 1e-9
    pick = lambda f: [n for n, p in xyz.items() if f(p)]
    return {
        "XMIN": pick(lambda p: abs(p[0]) < eps), "XMAX": pick(lambda p: abs(p[0] - LX) < eps),
        "YMIN": pick(lambda p: abs(p[1]) < eps), "YMAX": pick(lambda p: abs(p[1] - LY) < eps),
        "BASE": pick(lambda p: abs(p[2] + LZ) < eps), "TOP": pick(lambda p: abs(p[2]) < eps),
        "ALL": list(xyz),
    }


def element_block(kind, elements):
    return "*ELEMENT, TYPE=%s\n" % kind + "".join(" %d, %s\n" % (e, ", ".join(map(str, c))) for e, c, *_ in elements)


# Strip footing on a Tresca soil; face 2 of a hexahedron is its top face.
xyz, els = mesh(False)
s = sides(xyz)
c = 10.0
limit = (2.0 + 3.141592653589793) * c
deck = ["** Benchmark: strip footing on a Mohr-Coulomb (Tresca) soil, 20 x 20 x 10 hex8\n", node_block(xyz),
        element_block("U8-SOLID-3D", els)]
deck += [nset(k, v) for k, v in s.items()]
deck += [elset("SOIL", [e for e, *_ in els]), elset("FOOTING", [e for e, _, x, _, top in els if top and x < 1.0])]
deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
            " 1e5, 0.3, %g, 0., 0., 25.\n*DENSITY\n 2.0\n" % c)
deck.append("*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n")
deck.append("*STEP, NAME=LOAD\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n XMIN, U1, 0.\n XMAX, U1, 0.\n"
            " YMIN, U2, 0.\n YMAX, U2, 0.\n BASE, U1, 0.\n BASE, U2, 0.\n BASE, U3, 0.\n"
            "*DLOAD, AMPLITUDE=RAMP\n FOOTING, P2, %.6g\n" % (0.9 * limit))
deck.append("*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n")
open(work + "/footing.inp", "w").write("".join(deck))

# Consolidation of a clay layer under a square footing (quarter: symmetry planes x = 0, y = 0).
xyz, els = mesh(True)
s = sides(xyz)
deck = ["** Benchmark: consolidation of a clay layer, 20 x 20 x 10 U20P8-SAT\n", node_block(xyz),
        element_block("U20P8-SAT", els)]
deck += [nset(k, v) for k, v in s.items()]
deck += [elset("SOIL", [e for e, *_ in els]),
         elset("FOOTING", [e for e, _, x, y, top in els if top and x < 1.0 and y < 1.0])]
deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY, PHASES=2\n"
            "*MECHANICAL=LINEAR_ELASTICITY\n 5000., 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n"
            "*DYNAMICVISCOSITY\n 1e-6\n*PERMEABILITY=ISOTROPIC\n 1e-15\n"
            "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
            "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 0., 0., -5., -51.5625, 0.5, 0.5\n"
            "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., 0., -5., 50.\n")
fixed = (" XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U2, 0.\n YMAX, U2, 0.\n BASE, U1, 0.\n BASE, U2, 0.\n"
         " BASE, U3, 0.\n TOP, PW, 0.\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1.\n")
out = "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U, PW\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n"
deck.append("*STEP, NAME=GEOSTATIC\n*GEOSTATIC\n*BOUNDARY\n" + fixed + out)
deck.append("*STEP, NAME=LOAD\n*TRANSIENT\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n" + fixed +
            "*DLOAD, RAMP\n FOOTING, P2, 100.\n" + out)
deck.append("*STEP, NAME=CONSOLIDATION\n*TRANSIENT\n 1e5, 1e6, 1e5, 1e5\n*BOUNDARY\n" + fixed +
            "*DLOAD, INSTANT\n FOOTING, P2, 100.\n" + out)
open(work + "/consolidation.inp", "w").write("".join(deck))
EOF

# Newton iterations of the converged increments, in order ("3 4 4 ..."; cut-back attempts left out).
iterations() {
  awk '/Inc +Equil/ { table = 1; next } table && /^ *=+/ { table = 0 }
       table && NF >= 5 && $1 ~ /^[0-9]+$/ && !/cutback/ { printf "%s ", $2 }' "$1"
}

if [[ " $cases " == *" footing "* ]]; then
  tlist=$(echo $threads | tr ' ' ',')
  "$build/bench/bench_solver" 20x20x10 --threads "$tlist" > "$work/solver_footing.txt"
fi

for c in $cases; do
  echo
  echo "$c (whole runs; seconds, peak resident memory in MB)"
  printf "%7s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %14s | %s\n" threads total input assembly "BCs" solve output \
    "peak MB" "direct (same)" "iterations per increment"
  for t in $threads; do
    job=${c}_t$t
    ( cd "$work" && /usr/bin/time -v -o "$job.time" "$OLDPWD/$radide" inp="$c" out="$job" ncpus="$t" > "$job.screen" 2>&1 ) || {
      echo "run $job failed; see $work/$job.log"; exit 1; }
    sta=$work/$job.sta
    peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/$job.time")
    direct="-"
    if [ "$c" = footing ]; then
      direct=$(grep "^summary: n=20x20x10 threads=$t matrix=symmetric " "$work/solver_footing.txt" |
        sed 's/.* direct=\([0-9.]*\).*/\1/')
    fi
    printf "%7d | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8s | %14s | %s\n" "$t" \
      "$(phase "$sta" "Total runtime")" "$(phase "$sta" "reading the input file")" \
      "$(phase "$sta" "element assembling")" "$(phase "$sta" "imposing constraints")" \
      "$(phase "$sta" "solving process")" "$(phase "$sta" "writing output to file")" "$peak" "$direct" \
      "$(iterations "$sta")"
  done
done

if [ -f "$work/solver_footing.txt" ] && [[ " $cases " == *" footing "* ]]; then
  echo
  echo "The direct solver against its libraries called directly on the footing mesh's elastic stiffness"
  echo "(bench_solver 20x20x10):"
  grep -v "^summary:" "$work/solver_footing.txt"
fi
