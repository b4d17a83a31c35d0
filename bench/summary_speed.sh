#!/usr/bin/env bash
# divbench-summary against sort on the same 2,000,000 report lines, measured side by side:
# summarising must take at most a fifth of the time that sort takes merely to sort them.
# Prints both times (best of three each), the ratio, and the summary's peak memory beside what
# the counts alone take.
# Usage: bench/summary_speed.sh [BUILD_DIR] [LINES]
set -euo pipefail
build=${1:-build/gcc-release}
lines=${2:-2000000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Reports as the benchmark writes them: alternating labels, counts around 3.4 million.
awk -v n="$lines" 'BEGIN { srand(1); for (i = 0; i < n; i++)
  printf "%s\t%d\n", i % 2 ? "Double" : "float", 3300000 + int(rand() * 200000) }' \
  > "$scratch/reports"

best() {  # the least wall time of three runs of the command, in seconds
  local least=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" < "$scratch/reports" > /dev/null
    end=$(date +%s%N)
    local t=$((end - start))
    if [[ -z $least || $t -lt $least ]]; then least=$t; fi
  done
  echo "$least"
}

summary_ns=$(best "$build/divbench-summary")
sort_ns=$(best env LC_ALL=C sort -k1,1 -k2,2n)
awk -v s="$summary_ns" -v t="$sort_ns" -v n="$lines" 'BEGIN {
  printf "%d lines: divbench-summary %.3f s, sort %.3f s, ratio %.3f (at most 0.200)\n",
         n, s / 1e9, t / 1e9, s / t }'

if [[ -x /usr/bin/time ]]; then
  peak_kib=$(/usr/bin/time -f %M "$build/divbench-summary" < "$scratch/reports" 2>&1 > /dev/null)
  echo "peak memory ${peak_kib} KiB; the counts alone take $((lines * 8 / 1024)) KiB"
fi
