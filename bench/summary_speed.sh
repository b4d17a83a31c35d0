#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# divbench-summary's speed, each figure a ratio of two programs timed side by side on the same
# machine (best of three each), so that a busy machine moves both alike:
# - summarising 2,000,000 lines, each series tested for drift: at most half the time
#   `LC_ALL=C sort` takes for them;
# - --compare --unpaired of two files of 1,000,000 lines, the runs ranked as independent draws
#   (files of separate sessions compare by their sessions' medians, which costs far less): no
#   longer than `LC_ALL=C sort` of both;
# - --compare of two files of 1,000,000 lines from one divbench-run (a run-id, a seed, rounds
#   with the positions that seed gives), which takes the flip test: no longer than
#   `LC_ALL=C sort` of both;
# - --compare of a file of 100,000 labels with itself: at most three times the pooled summary
#   of the same two files;
# - the page of --compare of a file of labels with itself: at most 300 bytes more a label from
#   1,000 labels to 2,000 (past 300 the page folds its plots), within the fuzz target's bound of
#   64 bytes a byte of input and 4 MiB; and the page of 100,000 labels opened and drawn by
#   headless Chromium, when there is one, in under 5 s;
# - --compare --unpaired of 500,000 against 500,000 runs, 60% of them tied on one count in both groups,
#   as coarse timers give: at most twice the same comparison without ties.
# Prints the times, the ratios and the peak memory per input line.
# Usage: bench/summary_speed.sh [BUILD_DIR] [LINES]
set -euo pipefail
build=${1:-build/release}
lines=${2:-2000000}
summary=$build/divbench-summary
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" 2> /dev/null || true' EXIT  # a browser's helper may linger a moment

# Reports as the benchmark writes them: alternating labels, counts around 3.4 million; the
# second set a little slower, as a second build might be. TIES is the share of runs whose
# count is exactly BASE.
reports() {  # LINES SEED BASE [TIES]
  awk -v n="$1" -v seed="$2" -v base="$3" -v ties="${4:-0}" 'BEGIN { srand(seed)
    for (i = 0; i < n; i++) {
      count = rand() < ties ? base : base - 100000 + int(rand() * 200000)
      printf "%s\t%d\n", i % 2 ? "Double" : "float", count } }'
}
reports "$lines" 1 3300000 > "$scratch/reports"
reports $((lines / 2)) 2 3300000 > "$scratch/base"
reports $((lines / 2)) 3 3310000 > "$scratch/later"
one_label() { grep "^float" "$1" | head -n 500000; }
one_label "$scratch/base" > "$scratch/untied_base"
one_label "$scratch/later" > "$scratch/untied_later"
reports 1000000 4 3300000 0.6 | one_label /dev/stdin > "$scratch/tied_base"
reports 1000000 5 3300000 0.6 | one_label /dev/stdin > "$scratch/tied_later"
# Two files as one divbench-run writes them for two programs, LINES / 2 lines each (a round's
# line and its two runs), the positions those that the seed's order gives (the 64-bit Mersenne
# twister, as C++ defines it, 2 warm-up rounds drawn first), the later program 0.3% slower.
/usr/bin/python3 - $((lines / 6)) 7 "$scratch/run_base" "$scratch/run_later" <<'PY'
import random, sys
rounds, seed, base_path, later_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
mask = (1 << 64) - 1
mt = [seed & mask]
for i in range(1, 312):
    mt.append((6364136223846793005 * (mt[-1] ^ (mt[-1] >> 62)) + i) & mask)
index = 312
def draw():
    global index
    if index >= 312:
        for i in range(312):
            x = (mt[i] & 0xFFFFFFFF80000000) | (mt[(i + 1) % 312] & 0x7FFFFFFF)
            mt[i] = mt[(i + 156) % 312] ^ (x >> 1) ^ (0xB5026F5AA96619E9 if x & 1 else 0)
        index = 0
    y = mt[index]
    index += 1
    y ^= (y >> 29) & 0x5555555555555555
    y ^= (y << 17) & 0x71D67FFFEDA60000
    y ^= (y << 37) & 0xFFF7EEE000000000
    return (y ^ (y >> 43)) & mask
noise = random.Random(seed)
head = f"# divbench-run: 0.1.0\n# run-id: speed\n# seed: {seed}\n# rounds: {rounds} rounds after 2 warm-up rounds\n"
with open(base_path, "w") as base, open(later_path, "w") as later:
    base.write(head)
    later.write(head)
    for _ in range(2):
        draw()
    for k in range(1, rounds + 1):
        base_first = draw() % 2 == 1  # the shuffle of two keeps their order on an odd draw
        for out, first, factor in ((base, base_first, 1.0), (later, not base_first, 1.003)):
            f = round((3300000 + noise.random() * 200000) * factor)
            d = round((3200000 + noise.random() * 200000) * factor)
            out.write(f"# round: {k} position: {1 if first else 2}/2 cycles-per-tick: 1.2000\n"
                      f"float\t{f}\nDouble\t{d}\n")
PY
awk 'BEGIN { srand(6); for (i = 0; i < 200000; i++)
  printf "label%d\t%d\n", i % 100000, 3300000 + int(rand() * 200000) }' > "$scratch/labels"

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
ratio() {  # WHAT NS_A NS_B LIMIT: prints both times and A / B against the limit
  awk -v what="$1" -v a="$2" -v b="$3" -v limit="$4" 'BEGIN {
    printf "%s: %.3f s against %.3f s, ratio %.3f (at most %s)\n", what, a / 1e9, b / 1e9, a / b, limit }'
}

ratio "$lines lines: divbench-summary against LC_ALL=C sort" \
  "$(best "$summary" "$scratch/reports" 2> /dev/null)" "$(best env LC_ALL=C sort "$scratch/reports")" 0.5
ratio "--compare --unpaired of two files of $((lines / 2)) lines against LC_ALL=C sort of both" \
  "$(best "$summary" --compare --unpaired "$scratch/base" "$scratch/later")" \
  "$(best env LC_ALL=C sort "$scratch/base" "$scratch/later")" 1
test_of=$("$summary" --compare --format=json "$scratch/run_base" "$scratch/run_later" |
  /usr/bin/python3 -c 'import json, sys; print(",".join(c["test"] for c in json.load(sys.stdin)["compare"]))')
ratio "--compare of two files of $((lines / 2)) lines from one run (test $test_of) against LC_ALL=C sort of both" \
  "$(best "$summary" --compare "$scratch/run_base" "$scratch/run_later")" \
  "$(best env LC_ALL=C sort "$scratch/run_base" "$scratch/run_later")" 1
ratio "--compare of 100,000 labels with themselves against the pooled summary of both" \
  "$(best "$summary" --compare "$scratch/labels" "$scratch/labels")" \
  "$(best "$summary" "$scratch/labels" "$scratch/labels")" 3
ratio "--compare of 500,000 against 500,000 runs, 60% tied, against none tied" \
  "$(best "$summary" --compare --unpaired "$scratch/tied_base" "$scratch/tied_later")" \
  "$(best "$summary" --compare --unpaired "$scratch/untied_base" "$scratch/untied_later")" 2

if [[ -x /usr/bin/time ]]; then
  rest=$(peak "$summary" --help)
  summary_kib=$(peak "$summary" "$scratch/reports")
  compare_kib=$(peak "$summary" --compare --unpaired "$scratch/base" "$scratch/later")
  awk -v r="$rest" -v s="$summary_kib" -v c="$compare_kib" -v n="$lines" 'BEGIN {
    printf "peak memory %d KiB at rest; summary %d KiB, %.1f bytes a line;", r, s, (s - r) * 1024 / n
    printf " --compare %d KiB, %.1f bytes a line\n", c, (c - r) * 1024 / n }'
fi

labels() {  # N: two runs of each of N labels
  awk -v n="$1" 'BEGIN { srand(7); for (i = 0; i < 2 * n; i++)
    printf "label%d\t%d\n", i % n, 3300000 + int(rand() * 200000) }'
}
labels 1000 > "$scratch/labels1000"
labels 2000 > "$scratch/labels2000"
"$summary" --compare --format=html "$scratch/labels1000" "$scratch/labels1000" > "$scratch/page1000.html" 2> /dev/null
"$summary" --compare --format=html "$scratch/labels2000" "$scratch/labels2000" > "$scratch/page2000.html" 2> /dev/null
"$summary" --compare --format=html "$scratch/labels" "$scratch/labels" > "$scratch/page100000.html" 2> /dev/null
small=$(stat -c %s "$scratch/page1000.html") large=$(stat -c %s "$scratch/page2000.html")
input=$(( 2 * $(stat -c %s "$scratch/labels2000") ))
awk -v a="$small" -v b="$large" -v in_bytes="$input" 'BEGIN {
  printf "the page of 2,000 labels: %d bytes, %.0f bytes a label more than 1,000 (at most 300);", b, (b - a) / 1000
  printf " the fuzz bound for its %d bytes of input: %d\n", in_bytes, 64 * in_bytes + 4 * 1048576 }'
if [[ -x /usr/bin/time ]]; then
  echo "the page of 100,000 labels: $(stat -c %s "$scratch/page100000.html") bytes," \
    "$(peak "$summary" --compare --format=html "$scratch/labels" "$scratch/labels") KiB at the peak"
fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -n $browser ]]; then
  sandbox=()
  [[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)  # root only: Chromium will not start as root without it
  open_page() {
    "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$scratch/profile" \
      --window-size=800,1000 --screenshot="$scratch/page.png" "file://$1" > /dev/null 2>&1
  }
  awk -v t="$(best open_page "$scratch/page100000.html")" -v e="$(best open_page "$scratch/page1000.html")" 'BEGIN {
    printf "headless Chromium opens and draws the page of 100,000 labels in %.2f s (at most 5), that of 1,000 in %.2f s\n", t / 1e9, e / 1e9 }'
fi
