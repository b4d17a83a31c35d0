#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The clock divbench-run gives its rounds, against divbench-clock's own figure: REPS times on a
# quiet CPU, divbench-clock's eleven-run median, then a default session of divbench, whose cycles
# per tick are the median of its rounds' sound figures (one short chain a round); their ratio
# must stay within 1%. Then the same sessions while a competing job takes the pinned CPU half of
# every second: their cycles per division of the Double pass must stay within 3% of the quiet
# sessions', the interrupted rounds' figures left out. Prints every figure and the medians.
# Usage: bench/runner_clock.sh [BUILD_DIR] [REPS] [CPU]
#   (default: build/release, 5, the last CPU this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
reps=${2:-5}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
scratch=$(mktemp -d)
spells=
trap '[ -n "$spells" ] && kill $spells 2> /dev/null; rm -rf "$scratch"' EXIT

figure() {  # KEY: a session's cycles per tick (tick) or the Double pass's cycles per division
  "$build/divbench-run" --cpu="$cpu" --format=json -o "$scratch/s$RANDOM$RANDOM" "$build/divbench" \
    2> /dev/null | /usr/bin/python3 -c 'import json, sys
d = json.load(sys.stdin)
c = d["paired"][0]["cycles_per_tick"]
if sys.argv[1] == "tick": print(c["figure"], c["read_low"])
else: print(d["labels"][1]["cycles_per_division"], c["read_low"])' "$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$scratch/clock" && : > "$scratch/runner" && : > "$scratch/quiet" && : > "$scratch/shared"
for _ in $(seq "$reps"); do
  taskset -c "$cpu" "$build/divbench-clock" >> "$scratch/clock"
  figure tick >> "$scratch/runner"
  figure division >> "$scratch/quiet"
done
taskset -c "$cpu" bash -c 'while :; do timeout 0.5 bash -c "while :; do :; done"; sleep 0.5; done' &
spells=$!
for _ in $(seq "$reps"); do figure division >> "$scratch/shared"; done
echo "divbench-clock, eleven runs: $(tr '\n' ' ' < "$scratch/clock")"
echo "divbench-run's cycles per tick (rounds read low): $(tr '\n' ' ' < "$scratch/runner")"
echo "Double's cycles per division, quiet: $(tr '\n' ' ' < "$scratch/quiet")"
echo "Double's cycles per division, the CPU shared half of each second: $(tr '\n' ' ' < "$scratch/shared")"
awk -v c="$(median < "$scratch/clock")" -v r="$(cut -d' ' -f1 "$scratch/runner" | median)" \
    -v q="$(cut -d' ' -f1 "$scratch/quiet" | median)" -v s="$(cut -d' ' -f1 "$scratch/shared" | median)" 'BEGIN {
  printf "medians: the runner clock %.4f against divbench-clock %.4f, ratio %.4f (within 1%%: %s)\n", r, c, r / c, (r / c > 0.99 && r / c < 1.01) ? "yes" : "NO"
  printf "the Double pass, cycles per division shared %.3f against quiet %.3f, ratio %.4f (within 3%%: %s)\n", s, q, s / q, (s / q > 0.97 && s / q < 1.03) ? "yes" : "NO" }'
