#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ticks per division of divbench's two passes against a hand-written loop of independent
# divisions, each the median of RUNS runs pinned to one processor, interleaved so that all three
# see the same machine. Prints the medians and each pass's ratio to the reference.
# Usage: bench/division_cost.sh [BUILD_DIR] [RUNS] [CPU]   (BUILD_DIR: an optimised x86-64 build)
set -euo pipefail
build=${1:-build/gcc-release}
runs=${2:-15}
cpu=${3:-2}
pin=(taskset -c "$cpu")
command -v taskset > /dev/null || pin=()
cmake --build "$build" --target divbench reference_divisions > /dev/null  # not built by default

declare -A samples
for _ in $(seq "$runs"); do
  while IFS=$'\t' read -r label ticks; do samples[$label]+="$ticks "; done \
    < <("${pin[@]}" "$build/reference_divisions"; "${pin[@]}" "$build/divbench")
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
reference=$(median <<< "${samples[reference]}")
printf '%-10s %14s %14s %8s\n' pass 'median ticks' 'ticks/division' ratio
for label in reference float Double; do
  ticks=$(median <<< "${samples[$label]}")
  awk -v l="$label" -v t="$ticks" -v r="$reference" \
    'BEGIN { printf "%-10s %14d %14.3f %8.3f\n", l, t, t / 1048576, t / r }'
done
