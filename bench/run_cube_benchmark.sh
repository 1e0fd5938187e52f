#!/usr/bin/env bash
# Whole-run benchmark of the program on the linear-elastic hex8 cube: n x n x n unit elements
# (U8-SOLID-3D), base fixed, loaded by its own weight, one static increment, displacements and
# stresses written as binary VTK. For each size and thread count it prints the run's own phase
# timers (from the time table of the status file), the peak memory (/usr/bin/time -v) beside the
# storage the run's log estimates, the
# factorisation the direct solver chose for the matrix, and the time of that factorisation's
# library called directly on the same cube's matrix (bench/bench_solver, run first, in the same
# invocation): CHOLMOD's analysis + factorisation + solution for this symmetric positive definite
# matrix, with the ratio of the whole run to it. The tables of bench_solver follow, with the
# unsymmetric variant of the matrix that stays with MUMPS.
#
#   bench/run_cube_benchmark.sh [build-dir]      (sizes and threads: SIZES="30 40" THREADS="1 2 4 8")
#
# Not a test: run it by hand on a quiet machine after building (Release). Decks and results go
# to <build-dir>/bench/cube_runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build directory, absolute or relative to the source tree, as an absolute path.
build=$(realpath -m -- "${1:-build}")
sizes=${SIZES:-"30 40"}
threads=${THREADS:-"1 2 4 8"}
radide=$build/bin/radide
[ -x "$radide" ] || { echo "No program at $radide: build first (bash scripts/setup.sh $build)"; exit 1; }

source bench/bench_common.sh
require_time_tool

work=$build/bench/cube_runs
mkdir -p "$work"

# Deck of the n x n x n cube.
write_deck() {
  local n=$1
  awk -v n="$n" 'BEGIN {
    m = n + 1
    print "** Benchmark: elastic cube of " n " x " n " x " n " eight-node hexahedra under its own weight"
    print "*NODE"
    for (k = 0; k <= n; k++) for (j = 0; j <= n; j++) for (i = 0; i <= n; i++)
      printf " %d, %d., %d., %d.\n", 1 + i + m * (j + m * k), i, j, k
    print "*ELEMENT, TYPE=U8-SOLID-3D"
    e = 0
    for (k = 0; k < n; k++) for (j = 0; j < n; j++) for (i = 0; i < n; i++) {
      a = 1 + i + m * (j + m * k); b = a + m * m
      printf " %d, %d, %d, %d, %d, %d, %d, %d, %d\n", ++e, a, a + 1, a + 1 + m, a + m, b, b + 1, b + 1 + m, b + m
    }
    print "*NSET, NSET=BASE, GENERATE"
    print " 1, " m * m ", 1"
    print "*NSET, NSET=ALL, GENERATE"
    print " 1, " m * m * m ", 1"
    print "*ELSET, ELSET=SOIL, GENERATE"
    print " 1, " n * n * n ", 1"
    print "*SOLID SECTION, ELSET=SOIL, MATERIAL=SOIL"
    print "*MATERIAL, NAME=SOIL"
    print "*MECHANICAL=LINEAR_ELASTICITY"
    print " 50000., 0.3"
    print "*DENSITY"
    print " 2.0"
    print "*STEP, NAME=GRAVITY"
    print "*STATIC"
    print " 1.0, 1.0, 1.0, 1.0"
    print "*BOUNDARY"
    print " BASE, U1, 0."
    print " BASE, U2, 0."
    print " BASE, U3, 0."
    print "*BODYFORCE, INSTANT"
    print " SOIL, GRAV, 10., 0., 0., -1."
    print "*OUTPUT, FIELD, VTK, BINARY"
    print "*NODE OUTPUT, NSET=ALL"
    print " U, S"
    print "*END STEP"
  }' > "$work/cube$n.inp"
}

tlist=$(echo $threads | tr ' ' ',')
for n in $sizes; do
  write_deck "$n"
  /usr/bin/time -v -o "$work/solver$n.time" "$build/bench/bench_solver" "$n" --threads "$tlist" > "$work/solver$n.txt"
  echo
  echo "hex8 cube $n x $n x $n (whole runs; seconds, peak resident memory in MB)"
  printf "%7s | %8s | %8s | %8s | %8s | %8s | %8s | %5s | %8s | %8s | %13s | %14s | %7s\n" threads total input \
    assembly "BCs" solve output iters "peak MB" "est. MB" factorisation "direct (same)" "ratio"
  for t in $threads; do
    job=cube${n}_t$t
    ( cd "$work" && /usr/bin/time -v -o "$job.time" "$radide" inp="cube$n" out="$job" ncpus="$t" > "$job.screen" 2>&1 ) || {
      echo "run $job failed; see $work/$job.log"; exit 1; }
    sta=$work/$job.sta
    iters=$(awk '/Total number of iterations/ { print $NF }' "$sta")
    peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/$job.time")
    summary=$(grep "^summary: n=$n threads=$t matrix=symmetric " "$work/solver$n.txt")
    chosen=$(echo "$summary" | sed 's/.* chosen=\([A-Z]*\).*/\1/')
    direct=$(echo "$summary" | sed 's/.* direct=\([0-9.]*\).*/\1/')
    total=$(phase "$sta" "Total runtime")
    printf "%7d | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %5s | %8s | %8s | %13s | %14.2f | %7.2f\n" "$t" \
      "$total" "$(phase "$sta" "reading the input file")" "$(phase "$sta" "element assembling")" \
      "$(phase "$sta" "imposing constraints")" "$(phase "$sta" "solving process")" \
      "$(phase "$sta" "writing output to file")" "$iters" "$peak" "$(estimate "$work/$job.log")" "$chosen" "$direct" \
      "$(awk -v a="$total" -v b="$direct" 'BEGIN { print a / b }')"
  done
done

echo
echo "The direct solver against its libraries called directly on the same matrices (bench_solver;"
echo "its peak memory covers the largest thread count):"
for n in $sizes; do
  grep -v "^summary:" "$work/solver$n.txt"
  awk -F: '/Maximum resident set size/ { printf "peak resident memory: %.0f MB\n", $2 / 1024 }' "$work/solver$n.time"
done
