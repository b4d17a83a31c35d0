#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The same binary compared with itself (A/A), REPS times, while a competing job takes the
# pinned CPU in spells (0.4 s busy, 0.6 s idle): each time through divbench-run (30 interleaved
# rounds, paired by round), and through the loop most users write (every run of A before every
# run of B, compared unpaired). Every comparison that claims a difference is a false one:
# prints how many of them each way did, with the 1% threshold and without it.
# Usage: bench/same_binary.sh [BUILD_DIR] [REPS] [CPU]   (default: build/release 30, the last CPU)
set -euo pipefail
build=${1:-build/release}
reps=${2:-30}
cpu=${3:-$(( $(nproc) - 1 ))}
scratch=$(mktemp -d)
taskset -c "$cpu" bash -c 'while :; do timeout 0.4 bash -c "while :; do :; done"; sleep 0.6; done' &
spells=$!
trap 'kill $spells 2> /dev/null; rm -rf "$scratch"' EXIT
claims() {  # FILE...: the comparisons that claim a difference
  "$build/divbench-summary" --compare "$@" --format=json 2> /dev/null |
    grep -o '"verdict": "\(slower\|faster\)"' | wc -l || true
}
interleaved=0 interleaved_plain=0 blocked=0 blocked_plain=0
for rep in $(seq "$reps"); do
  "$build/divbench-run" --runs=30 --cpu="$cpu" -o "$scratch/r$rep" "$build/divbench" "$build/divbench" \
    > /dev/null 2>&1
  pair=("$scratch/r$rep/divbench-1.txt" "$scratch/r$rep/divbench-2.txt")
  interleaved=$((interleaved + $(claims "${pair[@]}")))
  interleaved_plain=$((interleaved_plain + $(claims --threshold=0 "${pair[@]}")))
  for side in a b; do
    for _ in $(seq 30); do taskset -c "$cpu" "$build/divbench"; done > "$scratch/$side$rep.txt"
  done
  blocked=$((blocked + $(claims "$scratch/a$rep.txt" "$scratch/b$rep.txt")))
  blocked_plain=$((blocked_plain + $(claims --threshold=0 "$scratch/a$rep.txt" "$scratch/b$rep.txt")))
done
total=$((2 * reps))
echo "interleaved by divbench-run, paired by round: $interleaved of $total comparisons claimed a difference ($interleaved_plain without the threshold)"
echo "every run of A before every run of B, unpaired: $blocked of $total claimed a difference ($blocked_plain without the threshold)"
