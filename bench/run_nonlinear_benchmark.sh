#!/usr/bin/env bash
# Whole-run benchmarks of nonlinear and coupled analyses, at 1, 2, 4 and 8 threads:
#
#  footing        a smooth strip footing on a Mohr-Coulomb (Tresca) soil, c = 10 kPa, E = 1e5 kPa,
#                 nu = 0.3, modelled in 3D: 20 x 20 x 10 eight-node hexahedra (U8-SOLID-3D) on a
#                 domain 10 m x 10 m x 5 m deep, the footing of half width 1 m along the whole
#                 y extent, plane strain through U2 = 0 on the y faces. The pressure is ramped to
#                 90 % of Prandtl's limit (2 + pi) c in 10 increments.
#  mcfooting      a smooth strip footing on a frictional Mohr-Coulomb soil, c = 10 kPa, phi = psi
#                 = 20 degrees, E = 1e5 kPa, nu = 0.3: 24 x 24 x 18 hexahedra (U8-SOLID-3D, 35,625
#                 degrees of freedom) on a domain 12 m x 12 m x 9 m deep, the footing of half width
#                 1 m, plane strain as above. The pressure is ramped in 10 increments to 1.3 times
#                 Prandtl's limit c (Nq - 1) cot phi (148.4 kPa); this coarse mesh carries about 1.45
#                 times it, so a wide plastic zone forms and the last increments take several
#                 iterations.
#  hypofooting    the same footing on hypoplastic sand with intergranular strain (e = 0.70, K0 =
#                 0.5, unit weight 18 kN/m3, a 10 kPa surcharge): a geostatic step, then the
#                 footing pressure raised by 190 kPa in 10 increments.
#  contact        a stiff footing block (4 x 20 x 2 hexahedra, 1 m x 10 m x 0.5 m) pressed by a
#                 ramped 100 kPa onto elastic soil (the footing mesh) through frictionless
#                 node-to-segment contact (penalty 1e6), the meshes not matching.
#  consolidation  the clay layer of examples/clay_consolidation.inp in 3D: a quarter of a 2 m x 2 m
#                 square footing on 20 x 20 x 10 twenty-node hexahedra with pore pressure at the
#                 corners (U20P8-SAT, the 3D counterpart of U8P4-SAT), a geostatic step, a load
#                 step and a consolidation step of 10 increments.
#
# For each run it prints the run's own phase timers (from the time table of the status file:
# total, input, assembly with material integration, constraints, solve, output), the Newton
# iterations of each increment and the peak memory (/usr/bin/time -v) beside the storage the
# run's log estimates ("est. MiB", converted from its 10^6-byte megabytes), and in the column
# "direct" its anchor, measured in the same invocation at the same thread count: for the footing
# the factorisation of the elastic stiffness of the same hex8 mesh called directly
# (bench/bench_solver 20x20x10, CHOLMOD for this symmetric matrix); for the contact case the
# whole run of the same two bodies meshed as one (no contact); for the consolidation the solve
# of the same mesh drained (U20-SOLID, one factorisation). For the hypoplastic footing it prints
# the material integration per assembly and per point call, against one point call through the
# material dispatcher alone (bench/bench_soil_models, HYPOPLASTICITY). For the Mohr-Coulomb footing
# (both footings) it prints the same per-assembly figures (the one call alone: MOHR_COULOMB_PLASTIC, a point of its
# soil sheared through a thousand plastic subincrements); with ANCHOR=<another build-dir> (an
# earlier version) it also runs the footing with that build's program at each thread count, in
# the same invocation, and prints its row, its per-assembly figures and the largest difference of
# the final displacements between the two runs relative to the largest displacement.
#
#   bench/run_nonlinear_benchmark.sh [build-dir]
#       (THREADS="1 2 4 8", CASES="footing hypofooting contact consolidation" or any of them and
#        mcfooting, ANCHOR=build-dir)
#
# Not a test: run it by hand on a quiet machine after building (Release). Decks and results go
# to <build-dir>/bench/nonlinear_runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build directory, absolute or relative to the source tree, as an absolute path.
build=$(realpath -m -- "${1:-build}")
threads=${THREADS:-"1 2 4 8"}
cases=${CASES:-"footing hypofooting contact consolidation"}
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


def mesh(quadratic, NX=NX, NY=NY, NZ=NZ, LX=LX, LY=LY, LZ=LZ):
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


def sides(xyz, LX=LX, LY=LY, LZ=LZ):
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


# Sides held in every case: no normal displacement on the four sides, the base fixed.
HELD = " XMIN, U1, 0.\n XMAX, U1, 0.\n YMIN, U2, 0.\n YMAX, U2, 0.\n BASE, U1, 0.\n BASE, U2, 0.\n BASE, U3, 0.\n"


def strip(e, x, y, top):
    return top and x < 1.0


def square(e, x, y, top):
    return top and x < 1.0 and y < 1.0


def deck_head(title, kind, xyz, els, footing, size=(LX, LY, LZ), **elsets):
    """Title, nodes, elements, the side node sets, SOIL, FOOTING (top elements that `footing` picks)."""
    d = ["** Benchmark: %s\n" % title, node_block(xyz), element_block(kind, els)]
    d += [nset(k, v) for k, v in sides(xyz, *size).items()]
    d += [elset("SOIL", [e for e, *_ in els]), elset("FOOTING", [e for e, _, x, y, top in els if footing(e, x, y, top)])]
    d += [elset(k, v) for k, v in elsets.items()]
    return d


# Strip footing on a Mohr-Coulomb soil (c, friction and dilatancy angle phi in radians), the
# pressure ramped to `pressure` in 10 increments; face 2 of a hexahedron is its top face.
def mc_footing(name, title, xyz, els, size, c, phi, pressure):
    deck = deck_head(title, "U8-SOLID-3D", xyz, els, strip, size)
    angle = "%.9g" % phi if phi > 0.0 else "0."
    deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*MATERIAL, NAME=SOIL\n*MECHANICAL=MOHR-COULOMB\n"
                " 1e5, 0.3, %g, %s, %s, 25.\n*DENSITY\n 2.0\n" % (c, angle, angle))
    deck.append("*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n")
    deck.append("*STEP, NAME=LOAD\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n" + HELD +
                "*DLOAD, AMPLITUDE=RAMP\n FOOTING, P2, %.6g\n" % pressure)
    deck.append("*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n")
    open(work + "/" + name + ".inp", "w").write("".join(deck))


# Tresca soil, 90 % of Prandtl's limit (2 + pi) c.
c = 10.0
xyz, els = mesh(False)
mc_footing("footing", "strip footing on a Mohr-Coulomb (Tresca) soil, 20 x 20 x 10 hex8", xyz, els, (LX, LY, LZ),
           c, 0.0, 0.9 * (2.0 + 3.141592653589793) * c)

# A frictional soil (c = 10 kPa, phi = psi = 20 degrees), 24 x 24 x 18 hex8 on a domain 12 m x 12 m
# x 9 m deep, the pressure ramped to 1.3 times Prandtl's limit c (Nq - 1) cot phi, Nq = exp(pi tan
# phi) tan^2(45 + phi / 2): near the limit of this coarse mesh (about 1.45 times Prandtl's).
import math
size = (12.0, 12.0, 9.0)
xyz, els = mesh(False, 24, 24, 18, *size)
phi = math.radians(20.0)
nq = math.exp(math.pi * math.tan(phi)) * math.tan(math.pi / 4.0 + phi / 2.0) ** 2
mc_footing("mcfooting", "strip footing on a Mohr-Coulomb soil, 24 x 24 x 18 hex8", xyz, els, size,
           c, phi, 1.3 * c * (nq - 1.0) / math.tan(phi))

# Consolidation of a clay layer under a square footing (quarter: symmetry planes x = 0, y = 0).
xyz, els = mesh(True)
deck = deck_head("consolidation of a clay layer, 20 x 20 x 10 U20P8-SAT", "U20P8-SAT", xyz, els, square)
deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY, PHASES=2\n"
            "*MECHANICAL=LINEAR_ELASTICITY\n 5000., 0.3\n*DENSITY\n 2.65, 1.0\n*BULKMODULUS\n 2.2e6\n"
            "*DYNAMICVISCOSITY\n 1e-6\n*PERMEABILITY=ISOTROPIC\n 1e-15\n"
            "*INITIAL CONDITIONS, TYPE=VOIDRATIO\n SOIL, 0.6\n"
            "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 0., 0., -5., -51.5625, 0.5, 0.5\n"
            "*INITIAL CONDITIONS, TYPE=PORE WATER PRESSURE\n ALL, 0., 0., -5., 50.\n")
fixed = (HELD + " TOP, PW, 0.\n*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1.\n")
out = "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U, PW\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n"
deck.append("*STEP, NAME=GEOSTATIC\n*GEOSTATIC\n*BOUNDARY\n" + fixed + out)
deck.append("*STEP, NAME=LOAD\n*TRANSIENT\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n" + fixed +
            "*DLOAD, RAMP\n FOOTING, P2, 100.\n" + out)
deck.append("*STEP, NAME=CONSOLIDATION\n*TRANSIENT\n 1e5, 1e6, 1e5, 1e5\n*BOUNDARY\n" + fixed +
            "*DLOAD, INSTANT\n FOOTING, P2, 100.\n" + out)
open(work + "/consolidation.inp", "w").write("".join(deck))

# The same layer drained: the skeleton alone on the same twenty-node mesh (U20-SOLID), the footing
# load in one linear increment; the cost of one factorisation without the pore pressure.
deck = deck_head("anchor, the consolidation layer drained, 20 x 20 x 10 U20-SOLID", "U20-SOLID", xyz, els, square)
deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=CLAY\n*MATERIAL, NAME=CLAY\n"
            "*MECHANICAL=LINEAR_ELASTICITY\n 5000., 0.3\n*DENSITY\n 2.0\n")
deck.append("*STEP, NAME=LOAD\n*STATIC\n 1.0, 1.0, 1.0, 1.0\n*BOUNDARY\n" + HELD +
            "*DLOAD, INSTANT\n FOOTING, P2, 100.\n"
            "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n")
open(work + "/consolidation_drained.inp", "w").write("".join(deck))

# Strip footing on hypoplastic sand (intergranular strain), the footing mesh: a geostatic step
# under gravity and a 10 kPa surcharge, then the footing pressure ramped by 190 kPa.
xyz, els = mesh(False)
deck = deck_head("strip footing on hypoplastic sand, 20 x 20 x 10 hex8", "U8-SOLID-3D", xyz, els, strip,
                 SURFACE=[e for e, _, x, _, top in els if top])
deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=SAND\n*MATERIAL, NAME=SAND\n*MECHANICAL=HYPOPLASTICITY\n"
            " 0.576, 0., 4.0E6, 0.27, 0.677, 1.054, 1.15, 0.14\n 2.5, 2., 5., 1.0E-4, 0.5, 6., 0.\n*DENSITY\n 1.8\n"
            "*INITIAL CONDITIONS, TYPE=STRESS, GEOSTATIC\n SOIL, 0., -10., -5., -100., 0.5, 0.5\n"
            "*INITIAL CONDITIONS, TYPE=STATEVARIABLES\n SOIL, VOID_RATIO, 0.70\n"
            "*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n")
fixed = (HELD + "*BODYFORCE, INSTANT\n SOIL, GRAV, 10., 0., 0., -1.\n*DLOAD, INSTANT\n SURFACE, P2, 10.\n")
out = "*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*ELEMENT OUTPUT, ELSET=SOIL\n S\n*END STEP\n"
deck.append("*STEP, NAME=GEOSTATIC\n*GEOSTATIC\n*BOUNDARY\n" + fixed + out)
deck.append("*STEP, NAME=LOAD\n*STATIC\n 0.1, 1.0, 0.001, 0.1\n*BOUNDARY\n" + fixed +
            "*DLOAD, AMPLITUDE=RAMP\n FOOTING, P2, 190.\n" + out)
open(work + "/hypofooting.inp", "w").write("".join(deck))

# A footing block pressed onto elastic soil through node-to-segment contact, and the same two
# bodies meshed as one (the block's base nodes are the soil's): the run without contact.
# Block: 4 x 20 x 2 hexahedra over x in [0, 1] m, y in [0, 10] m, 0.5 m high (finer in x than
# the soil: the meshes do not match); its base starts below the soil surface by the penetration
# of the converged state (100 kPa / 1e6 kPa/m), so the contact carries it from the first iteration.
xyz, els = mesh(False)
s = sides(xyz)
BX, BY, BZ, H = 4, NY, 2, 0.5
overlap = 1e-4


def block(first_node, first_element, base_nodes):
    lab = lambda i, j, k: first_node + i + (BX + 1) * (j + (BY + 1) * k)
    pts, conn = {}, []
    for k in range(BZ + 1):
        for j in range(BY + 1):
            for i in range(BX + 1):
                pts[lab(i, j, k)] = (i * 1.0 / BX, j * LY / BY, -overlap + k * H / BZ)
    if base_nodes is not None:
        for j in range(BY + 1):
            for i in range(BX + 1):
                del pts[lab(i, j, 0)]
    node = lambda i, j, k: base_nodes(i, j) if (k == 0 and base_nodes is not None) else lab(i, j, k)
    e = first_element
    for k in range(BZ):
        for j in range(BY):
            for i in range(BX):
                c = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                conn.append((e, [node(i + a, j + b, k + d) for a, b, d in c], k == 0, k == BZ - 1))
                e += 1
    return pts, conn


for job, tied in (("contact", False), ("contact_tied", True)):
    first_node = max(xyz) + 1
    first_element = len(els) + 1
    # Tied: the block's base coincides with the soil surface (z = 0) on the soil's x lattice,
    # so its base is meshed like the soil (2 x 20 faces there) and x runs over [0, 1] in 2 divisions.
    if tied:
        BX = 2
        surface = {(round(p[0], 6), round(p[1], 6)): n for n, p in xyz.items() if abs(p[2]) < 1e-9}
        bpts, bels = block(first_node, first_element, lambda i, j: surface[(round(i * 1.0 / BX, 6), round(j * LY / BY, 6))])
        bpts = {n: (p[0], p[1], p[2] + overlap) for n, p in bpts.items()}
        BX = 4
    else:
        bpts, bels = block(first_node, first_element, None)
    allxyz = dict(xyz)
    allxyz.update(bpts)
    deck = ["** Benchmark: footing block pressed on elastic soil, %s\n" % ("one body" if tied else "node-to-segment contact"),
            node_block(allxyz), element_block("U8-SOLID-3D", els),
            "*ELEMENT, TYPE=U8-SOLID-3D\n" + "".join(" %d, %s\n" % (e, ", ".join(map(str, c))) for e, c, *_ in bels)]
    bside = lambda f: [n for n, p in bpts.items() if f(p)]
    deck += [nset(k, list(allxyz) if k == "ALL" else v) for k, v in s.items()]
    deck += [nset("BXMIN", bside(lambda p: abs(p[0]) < 1e-9)), nset("BYMIN", bside(lambda p: abs(p[1]) < 1e-9)),
             nset("BYMAX", bside(lambda p: abs(p[1] - LY) < 1e-9))]
    deck += [elset("SOIL", [e for e, *_ in els]), elset("BLOCK", [e for e, *_ in bels]),
             elset("BLOCKTOP", [e for e, _, _, top in bels if top]),
             elset("BLOCKBASE", [e for e, _, base, _ in bels if base]),
             elset("UNDER", [e for e, _, x, _, top in els if top and x < 1.5])]
    deck.append("*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL\n*SOLID SECTION, ELSET=BLOCK, MATERIAL=CONCRETE\n"
                "*MATERIAL, NAME=SOIL\n*MECHANICAL=LINEAR_ELASTICITY\n 2e4, 0.3\n*DENSITY\n 0.\n"
                "*MATERIAL, NAME=CONCRETE\n*MECHANICAL=LINEAR_ELASTICITY\n 3e7, 0.2\n*DENSITY\n 0.\n")
    if not tied:
        deck.append("*SURFACE, NAME=BLOCKFACE\n BLOCKBASE, S1\n*SURFACE, NAME=SOILFACE\n UNDER, S2\n"
                    "*INTERACTION, NAME=BASE, MECHANICAL=PENALTY\n 1.0E6\n"
                    "*CONTACT PAIR, INTERACTION=BASE, DISCRETISATION=ELEMENTMORTAR\n BLOCKFACE, SOILFACE\n")
    deck.append("*AMPLITUDE, NAME=RAMP, TYPE=TABULAR\n 0.0, 0.0, 1.0, 1.0\n"
                "*STEP, NAME=PRESS\n*STATIC\n 0.2, 1.0, 0.01, 0.2\n*BOUNDARY\n"
                + HELD + " BXMIN, U1, 0.\n BYMIN, U2, 0.\n BYMAX, U2, 0.\n"
                "*DLOAD, AMPLITUDE=RAMP\n BLOCKTOP, P2, 100.\n")
    deck.append("*OUTPUT, FIELD, VTK, BINARY\n*NODE OUTPUT, NSET=ALL\n U\n*END STEP\n")
    open(work + "/%s.inp" % job, "w").write("".join(deck))
EOF

# Newton iterations of the converged increments, in order ("3 4 4 ..."; cut-back attempts left out).
iterations() {
  awk '/Inc +Equil/ { table = 1; next } table && /^ *=+/ { table = 0 }
       table && NF >= 5 && $1 ~ /^[0-9]+$/ && !/cutback/ { printf "%s ", $2 }' "$1"
}

# Solves of a run: the sum of its Newton iterations.
solves() { iterations "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i; print s + 0 }'; }

tlist=$(echo $threads | tr ' ' ',')
if [[ " $cases " == *" footing "* ]]; then
  "$build/bench/bench_solver" 20x20x10 --threads "$tlist" > "$work/solver_footing.txt"
fi
if [[ " $cases " == *" mcfooting "* ]]; then
  "$build/bench/bench_solver" 24x24x18 --threads "$tlist" > "$work/solver_mcfooting.txt"
fi
anchor=${ANCHOR:-}
[ -z "$anchor" ] || [ -x "$anchor/bin/radide" ] || { echo "No program at $anchor/bin/radide"; exit 1; }
# One point call of a model through the material dispatcher (microseconds, one thread):
# point_call <build-dir> <benchmark name>; "-" when that build has no such benchmark.
point_call() {
  local us
  us=$("$1/bench/bench_soil_models" --benchmark_filter="BM_model/$2\$" --benchmark_time_unit=us \
    --benchmark_format=csv 2>/dev/null | awk -F, -v name="\"BM_model/$2\"" '$1 == name { printf "%.1f", $3 }')
  echo "${us:--}"
}
point_us="-"
[[ " $cases " == *" hypofooting "* ]] && point_us=$(point_call "$build" HYPOPLASTICITY)
if [[ " $cases " == *" footing "* || " $cases " == *" mcfooting "* ]]; then
  mc_us=$(point_call "$build" MOHR_COULOMB_PLASTIC)
  [ -n "$anchor" ] && mc_anchor_us=$(point_call "$anchor" MOHR_COULOMB_PLASTIC)
fi

# Runs a deck: run <deck> <job> <threads> [program]
run() {
  local program=${4:-$radide}
  [[ "$program" = /* ]] || program=$PWD/$program
  ( cd "$work" && /usr/bin/time -v -o "$2.time" "$program" inp="$1" out="$2" ncpus="$3" > "$2.screen" 2>&1 ) || {
    echo "run $2 failed; see $work/$2.log"; exit 1; }
}

# The row of a finished run: row <label> <job> <direct>
row() {
  local sta=$work/$2.sta peak
  peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/$2.time")
  printf "%7s | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8s | %8s | %14s | %s\n" "$1" \
    "$(phase "$sta" "Total runtime")" "$(phase "$sta" "reading the input file")" \
    "$(phase "$sta" "element assembling")" "$(phase "$sta" "imposing constraints")" \
    "$(phase "$sta" "solving process")" "$(phase "$sta" "writing output to file")" "$peak" \
    "$(estimate "$work/$2.log")" "$3" \
    "$(iterations "$sta")($(solves "$sta"))${4:-}"
}

# Material integration of a finished run: every assembly integrates all points once; an increment
# of k iterations assembles k + 1 times (the last assembly confirms convergence).
# per_assembly <job> <threads> <one call alone in us> <points>
per_assembly() {
  local sta=$work/$1.sta calls points=${4:-$((20 * 20 * 10 * 8))}
  calls=$(iterations "$sta" | awk '{ for (i = 1; i <= NF; i++) s += $i + 1; print s }')
  awk -v a="$(phase "$sta" "element assembling")" -v n="$calls" -v p="$points" -v t="$2" -v one="$3" 'BEGIN {
    printf "        %d assemblies of %d points: %.3f s each, %.2f us per point call (x %d threads: %.1f us of CPU;", n, p, a / n, 1e6 * a / (n * p), t, 1e6 * a * t / (n * p)
    printf " one call alone %s us)\n", one }'
}

for c in $cases; do
  echo
  echo "$c (whole runs; seconds, peak resident memory in MiB)"
  printf "%7s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %14s | %s\n" threads total input assembly "BCs" \
    solve output "peak MiB" "est. MiB" "direct (same)" "iterations per increment (solves)"
  for t in $threads; do
    job=${c}_t$t
    run "$c" "$job" "$t"
    direct="-"
    anchor_solves=""
    if [ "$c" = footing ] || [ "$c" = mcfooting ]; then
      n=20x20x10
      [ "$c" = mcfooting ] && n=24x24x18
      direct=$(grep "^summary: n=$n threads=$t matrix=symmetric " "$work/solver_$c.txt" |
        sed 's/.* direct=\([0-9.]*\).*/\1/')
    elif [ "$c" = contact ]; then
      run contact_tied "contact_tied_t$t" "$t"
      direct=$(phase "$work/contact_tied_t$t.sta" "Total runtime")
      anchor_solves=$(iterations "$work/contact_tied_t$t.sta")
      anchor_solves="; one body: $anchor_solves($(solves "$work/contact_tied_t$t.sta"))"
    elif [ "$c" = consolidation ]; then
      run consolidation_drained "consolidation_drained_t$t" "$t"
      direct=$(phase "$work/consolidation_drained_t$t.sta" "solving process")
    fi
    row "$t" "$job" "$direct" "$anchor_solves"
    [ "$c" = hypofooting ] && per_assembly "$job" "$t" "$point_us"
    if [ "$c" = footing ] || [ "$c" = mcfooting ]; then
      points=$((20 * 20 * 10 * 8))
      [ "$c" = mcfooting ] && points=$((24 * 24 * 18 * 8))
      per_assembly "$job" "$t" "$mc_us" "$points"
      if [ -n "$anchor" ]; then
        run "$c" "${c}_anchor_t$t" "$t" "$anchor/bin/radide"
        row "anchor" "${c}_anchor_t$t" "$direct"
        per_assembly "${c}_anchor_t$t" "$t" "$mc_anchor_us" "$points"
        echo "        displacements against the anchor's: $(displacement_difference "$work/$job-out" "$work/${c}_anchor_t$t-out")"
      fi
    fi
  done
done

for c in footing mcfooting; do
  if [ -f "$work/solver_$c.txt" ] && [[ " $cases " == *" $c "* ]]; then
    echo
    echo "The direct solver against its libraries called directly on the $c mesh's elastic stiffness"
    echo "(bench_solver $(awk '/^hex8 box/ { sub(":", "", $7); print $3 "x" $5 "x" $7; exit }' "$work/solver_$c.txt")):"
    grep -v "^summary:" "$work/solver_$c.txt"
  fi
done
