#!/usr/bin/env bash
# Whole-run benchmark of the program on the linear-elastic hex8 cube: n x n x n unit elements
# (U8-SOLID-3D), base fixed, loaded by its own weight, one static increment, displacements and
# stresses written as binary VTK. For each size and thread count it prints the run's own phase
# timers (from the time table of the status file), the peak memory (/usr/bin/time -v) beside the
# storage the run's log estimates, the
# factorisation the direct solver chose for the matrix, and the time of that factorisation's
# library called directly on the same cube's matrix (bench/bench_solver, run first, in the same
# invocation): CHOLMOD's analysis + factorisation + solution for this symmetric positive definite
# matrix, twice: "warm", the best of its OpenMP teams (1 or all threads) called right after the
# adapter in one process, in memory the adapter touched before, and "cold", as a program calls it:
# the first call of a fresh process, the better of the two teams (one process each). The ratio is
# the whole run's time over the cold call's. The tables of bench_solver follow, with the
# unsymmetric variant of the matrix that stays with MUMPS. The assembly column holds the build
# of the sparsity pattern, shown again on its own in the pattern column. With ANCHOR=<another
# build-dir> (an earlier version) every run is repeated with that build's program right after
# the new one, in the same invocation, as a row "anchor", followed by the largest difference of
# the two runs' displacements relative to the largest displacement ("identical" when their
# result files are the same byte for byte).
# The cube of the sizes EXTERNAL_SIZES then goes through *SOLVER, EXTERNAL, EXE=radide-mumps with
# the settings EXTERNAL (one process, or P x T: P MPI processes of T threads), against the solve of
# the whole run at one thread and against MUMPS called directly at one thread (bench_solver, the
# unsymmetric matrix). OLD_EXE=<path> runs another exchange solver program (an earlier
# radide-mumps) beside it, in the same invocation.
#
#   bench/run_cube_benchmark.sh [build-dir]      (sizes and threads: SIZES="30 40" THREADS="1 2 4 8";
#                                                 ANCHOR=build-dir; EXTERNAL_SIZES="30" EXTERNAL="1 2x2 4"; OLD_EXE=)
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
anchor=${ANCHOR:-}
[ -z "$anchor" ] || anchor=$(realpath -m -- "$anchor")
[ -z "$anchor" ] || [ -x "$anchor/bin/radide" ] || { echo "No program at $anchor/bin/radide"; exit 1; }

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

# One run of the cube deck of size n: run_cube <program> <n> <threads> <job>
run_cube() {
  ( cd "$work" && /usr/bin/time -v -o "$4.time" "$1" inp="cube$2" out="$4" ncpus="$3" > "$4.screen" 2>&1 ) || {
    echo "run $4 failed; see $work/$4.log"; exit 1; }
}

# The row of a finished run: cube_row <label> <job> <n> <threads> (the cold direct call in $cold)
cube_row() {
  local sta=$work/$2.sta iters peak summary chosen direct total
  iters=$(awk '/Total number of iterations/ { print $NF }' "$sta")
  peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/$2.time")
  summary=$(grep "^summary: n=$3 threads=$4 matrix=symmetric " "$work/solver$3.txt")
  chosen=$(echo "$summary" | sed 's/.* chosen=\([A-Z]*\).*/\1/')
  direct=$(echo "$summary" | sed 's/.* direct=\([0-9.]*\).*/\1/')
  total=$(phase "$sta" "Total runtime")
  printf "%7s | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %8.2f | %5s | %8s | %8s | %13s | %11.2f | %11.2f | %7.2f\n" "$1" \
    "$total" "$(phase "$sta" "reading the input file")" "$(phase "$sta" "element assembling")" \
    "$(phase "$sta" "initial assembly (evaluate sparsity pattern)")" \
    "$(phase "$sta" "imposing constraints")" "$(phase "$sta" "solving process")" \
    "$(phase "$sta" "writing output to file")" "$iters" "$peak" "$(estimate "$work/$2.log")" "$chosen" "$direct" \
    "$cold" "$(awk -v a="$total" -v b="$cold" 'BEGIN { print a / b }')"
}

# CHOLMOD called directly and cold, the better of its teams 1 and t (a fresh process each):
# cold_direct <n> <threads>. The calls are kept in cold<n>.txt.
cold_direct() {
  local team
  for team in $(printf "%s\n" 1 "$2" | sort -u); do
    "$build/bench/bench_solver" "$1" --threads "$2" --cold "$team" >> "$work/cold$1.txt"
  done
  awk -v t="$2" '$1 == "cold:" && $3 == "threads=" t { sub("direct=", "", $5); if (best == "" || $5 + 0 < best) best = $5 + 0 }
    END { print best }' "$work/cold$1.txt"
}

tlist=$(echo $threads | tr ' ' ',')
for n in $sizes; do
  write_deck "$n"
  rm -f "$work/cold$n.txt"
  /usr/bin/time -v -o "$work/solver$n.time" "$build/bench/bench_solver" "$n" --threads "$tlist" > "$work/solver$n.txt"
  echo
  echo "hex8 cube $n x $n x $n (whole runs; seconds, peak resident memory in MiB)"
  echo "(direct: CHOLMOD on the same matrix, warm and cold; ratio: total / direct cold)"
  printf "%7s | %8s | %8s | %8s | %8s | %8s | %8s | %8s | %5s | %8s | %8s | %13s | %11s | %11s | %7s\n" threads total input \
    assembly pattern "BCs" solve output iters "peak MiB" "est. MiB" factorisation "direct warm" "direct cold" "ratio"
  for t in $threads; do
    job=cube${n}_t$t
    cold=$(cold_direct "$n" "$t")
    run_cube "$radide" "$n" "$t" "$job"
    cube_row "$t" "$job" "$n" "$t"
    if [ -n "$anchor" ]; then
      run_cube "$anchor/bin/radide" "$n" "$t" "${job}_anchor"
      cube_row "anchor" "${job}_anchor" "$n" "$t"
      if cmp -s "$work/$job-out/$job-1-2.vtu" "$work/${job}_anchor-out/${job}_anchor-1-2.vtu"; then
        echo "        displacements and stresses against the anchor's: identical"
      else
        echo "        displacements against the anchor's: $(displacement_difference "$work/$job-out" "$work/${job}_anchor-out")"
      fi
    fi
  done
done

echo
echo "The direct solver against its libraries called directly on the same matrices (bench_solver;"
echo "its peak memory covers the largest thread count):"
for n in $sizes; do
  grep -v "^summary:" "$work/solver$n.txt"
  echo "CHOLMOD called directly and cold (one process each):"
  cat "$work/cold$n.txt"
  awk -F: '/Maximum resident set size/ { printf "peak resident memory: %.0f MiB\n", $2 / 1024 }' "$work/solver$n.time"
done

# The cube through the external exchange solver.
external_sizes=${EXTERNAL_SIZES:-"30"}
external=${EXTERNAL:-"1 2x2 4"}
if [ "$(id -u)" -eq 0 ]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi
programs=radide-mumps
if [ -n "${OLD_EXE:-}" ]; then
  cp "$OLD_EXE" "$work/radide-mumps-old"
  programs="radide-mumps-old radide-mumps"
fi
for n in $external_sizes; do
  [[ " $sizes " == *" $n "* ]] || write_deck "$n"
  # MUMPS called directly at one thread: from this invocation's tables when they hold one thread.
  grep -q "^summary: n=$n threads=1 matrix=unsymmetric " "$work/solver$n.txt" 2>/dev/null ||
    "$build/bench/bench_solver" "$n" --threads 1 > "$work/solver$n.txt"
  mumps1=$(grep "^summary: n=$n threads=1 matrix=unsymmetric " "$work/solver$n.txt" | sed 's/.* direct=\([0-9.]*\).*/\1/' || true)
  inproc=-
  # The run at one thread of this invocation, when there was one.
  if [[ " $sizes " == *" $n "* && " $threads " == *" 1 "* ]]; then
    inproc=$(phase "$work/cube${n}_t1.sta" "solving process")
  fi
  echo
  echo "hex8 cube $n x $n x $n through *SOLVER, EXTERNAL (whole runs; seconds); the solve against the"
  echo "run's own solve at 1 thread ($inproc s) and MUMPS called directly at 1 thread (${mumps1:--} s)"
  printf "%16s | %9s | %8s | %8s | %5s | %8s | %11s | %10s\n" program "processes" total solve iters "peak MiB" \
    "/ own solve" "/ MUMPS 1t"
  for program in $programs; do
    for setting in $external; do
      p=${setting%x*}
      t=1
      [ "$setting" != "$p" ] && t=${setting#*x}
      line="*SOLVER, EXTERNAL, EXE=$program"
      [ "$p" -gt 1 ] && line="$line, MPI=$p, OMP=$t"
      job=cube${n}_${program//-/_}_$setting
      awk -v line="$line" '{ print } /^\*STATIC/ { getline; print; print line }' "$work/cube$n.inp" > "$work/$job.inp"
      ( cd "$work" && /usr/bin/time -v -o "$job.time" "$radide" inp="$job" out="$job" ncpus=1 > "$job.screen" 2>&1 ) || {
        echo "run $job failed; see $work/$job.log"; exit 1; }
      sta=$work/$job.sta
      solve=$(phase "$sta" "solving process")
      printf "%16s | %9s | %8.2f | %8.2f | %5s | %8s | %11s | %10s\n" "$program" "$setting" "$(phase "$sta" "Total runtime")" \
        "$solve" "$(awk '/Total number of iterations/ { print $NF }' "$sta")" \
        "$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/$job.time")" \
        "$(awk -v a="$solve" -v b="$inproc" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')" \
        "$(awk -v a="$solve" -v b="$mumps1" 'BEGIN { if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')"
    done
  done
done
