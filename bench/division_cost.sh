#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ticks and cycles per division of divbench's two passes against a hand-written loop of
# independent divisions, each the median of RUNS runs pinned to one processor, interleaved with
# divbench-clock's cycles per tick so that all four see the same machine. Prints the medians,
# each pass's ratio to the reference, and cycles per division at the median cycles per tick.
# Usage: bench/division_cost.sh [BUILD_DIR] [RUNS] [CPU]   (BUILD_DIR: an optimised x86-64 build, build/release by
#   default; CPU: the last this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
runs=${2:-15}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
pin=(taskset -c "$cpu")
command -v taskset > /dev/null || pin=()
# not built by default
cmake --build "$build" --target divbench divbench-clock reference_divisions > /dev/null

declare -A samples
for _ in $(seq "$runs"); do
  samples[clock]+="$("${pin[@]}" "$build/divbench-clock") "
  while IFS=$'\t' read -r label ticks; do samples[$label]+="$ticks "; done \
    < <("${pin[@]}" "$build/reference_divisions"; "${pin[@]}" "$build/divbench")
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
reference=$(median <<< "${samples[reference]}")
clock=$(median <<< "${samples[clock]}")
echo "cycles per tick: median $clock of" ${samples[clock]}
printf '%-10s %14s %14s %8s %15s\n' pass 'median ticks' 'ticks/division' ratio 'cycles/division'
for label in reference float Double; do
  ticks=$(median <<< "${samples[$label]}")
  awk -v l="$label" -v t="$ticks" -v r="$reference" -v c="$clock" \
    'BEGIN { printf "%-10s %14d %14.3f %8.3f %15.3f\n", l, t, t / 1048576, t / r, t / 1048576 * c }'
done
