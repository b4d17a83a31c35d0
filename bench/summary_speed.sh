#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# divbench-summary against sort, measured side by side on the same report lines:
# - summarising 2,000,000 lines must take at most a fifth of the time sort takes to sort them;
# - --compare of two files of 1,000,000 lines each at most as long as sorting both together.
# Prints the times (best of three each), the ratios, and the peak memory per input line.
# Usage: bench/summary_speed.sh [BUILD_DIR] [LINES]
set -euo pipefail
build=${1:-build/gcc-release}
lines=${2:-2000000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Reports as the benchmark writes them: alternating labels, counts around 3.4 million; the
# second set a little slower, as a second build might be.
reports() {  # LINES SEED BASE
  awk -v n="$1" -v seed="$2" -v base="$3" 'BEGIN { srand(seed); for (i = 0; i < n; i++)
    printf "%s\t%d\n", i % 2 ? "Double" : "float", base + int(rand() * 200000) }'
}
reports "$lines" 1 3300000 > "$scratch/reports"
reports $((lines / 2)) 2 3300000 > "$scratch/base"
reports $((lines / 2)) 3 3310000 > "$scratch/later"

best() {  # the least wall time of three runs of the command, in nanoseconds
  local least=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    local t=$((end - start))
    if [[ -z $least || $t -lt $least ]]; then least=$t; fi
  done
  echo "$least"
}
peak() {  # the peak resident memory of the command, in KiB
  /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1
}

summary_ns=$(best "$build/divbench-summary" "$scratch/reports")
sort_ns=$(best env LC_ALL=C sort -k1,1 -k2,2n "$scratch/reports")
compare_ns=$(best "$build/divbench-summary" --compare "$scratch/base" "$scratch/later")
sort_both_ns=$(best env LC_ALL=C sort -k1,1 -k2,2n "$scratch/base" "$scratch/later")
awk -v s="$summary_ns" -v t="$sort_ns" -v c="$compare_ns" -v u="$sort_both_ns" -v n="$lines" 'BEGIN {
  printf "%d lines: divbench-summary %.3f s, sort %.3f s, ratio %.3f (at most 0.200)\n",
         n, s / 1e9, t / 1e9, s / t
  printf "--compare of two files of %d lines: %.3f s, sort of both %.3f s, ratio %.3f (at most 1)\n",
         n / 2, c / 1e9, u / 1e9, c / u }'

if [[ -x /usr/bin/time ]]; then
  rest=$(peak "$build/divbench-summary" --help)
  summary_kib=$(peak "$build/divbench-summary" "$scratch/reports")
  compare_kib=$(peak "$build/divbench-summary" --compare "$scratch/base" "$scratch/later")
  awk -v r="$rest" -v s="$summary_kib" -v c="$compare_kib" -v n="$lines" 'BEGIN {
    printf "peak memory %d KiB at rest; summary %d KiB, %.1f bytes a line;", r, s, (s - r) * 1024 / n
    printf " --compare %d KiB, %.1f bytes a line\n", c, (c - r) * 1024 / n }'
fi
