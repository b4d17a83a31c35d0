#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the default session of divbench-run can see, measured on real builds: divbench against
# variants that divide 1%, 2% and 5% more (each pass's inner loop runs 1034, 1044 or 1075
# divisors in place of 1024), and against a copy of itself, REPS sessions each, on a quiet CPU
# and while a competing job takes the pinned CPU in spells (0.5 s busy of every second). Every
# program lies at a path of the same length, as the path's length moves the stack and with it
# the counts. Counts per label the sessions that found the variant slower (the power) and those
# that claimed any difference between a build and its copy (the false claims), the 1% variant
# with --threshold=0.5 as well, by the verdict's test and again by --test=sign; then the same
# runs as a blocked shell loop gives them (every run of one build before the other's, compared
# as two files of separate sessions, by default one session a side, and with the runs taken as
# independent draws, --unpaired). Prints each rate with its counts and the sessions' wall time.
# With FIXTURE set, appends every session's rounds there, as tests/unit/noisy_host_rounds.txt
# holds them, for the unit test that resamples them.
# With RUNNER_OPTIONS set, every session gets those options too (such as --runs=300).
# Usage: [FIXTURE=file] [RUNNER_OPTIONS=...] bench/power.sh [BUILD_DIR] [REPS] [CPU]
#   (default: build/release, 30, the last CPU this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
reps=${2:-30}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
spells=
trap '[ -n "$spells" ] && kill $spells 2> /dev/null; rm -rf "$scratch"' EXIT

# The variants, the base and its copy (bench/variants.sh).
# shellcheck source=bench/variants.sh
. "$here/bench/variants.sh"
make_variants "$scratch" "$build" 1034 1044 1075
base=$scratch/vbase/build/divbench
copy=$scratch/vcopy/build/divbench

claims() {  # LABEL VERDICT... FILE...: how many of the label's comparisons give one of the verdicts
  local label=$1 verdicts=$2
  shift 2
  "$build/divbench-summary" --compare --format=json "$@" 2> /dev/null |
    /usr/bin/python3 -c 'import json, sys
d = json.load(sys.stdin)
print(sum(c["label"] == sys.argv[1] and c["verdict"] in sys.argv[2].split(",") for c in d["compare"]))' \
      "$label" "$verdicts"
}

session() {  # NAME OPTIONS... -- PROGRAM...: one default session; its wall time to $scratch/times
  local name=$1
  shift
  local options=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  local start end
  start=$(date +%s.%N)
  # shellcheck disable=SC2086  # options, split as words
  "$build/divbench-run" --cpu="$cpu" ${RUNNER_OPTIONS:-} "${options[@]}" -o "$scratch/$name" "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ print $2 - $1 }' >> "$scratch/times"
}

measure() {  # CONDITION
  local condition=$1 blocked=0 blocked_runs=0 n test
  local -A a1 a2 p1 p2 p5
  for test in flips sign; do a1[$test]=0 a2[$test]=0 p1[$test]=0 p2[$test]=0 p5[$test]=0; done
  : > "$scratch/times"
  for rep in $(seq "$reps"); do
    session "$condition-aa$rep" --name=base --name=variant -- "$base" "$copy"
    session "$condition-p2$rep" --name=base --name=variant -- "$base" "$scratch/v1044/build/divbench"
    session "$condition-p5$rep" --name=base --name=variant -- "$base" "$scratch/v1075/build/divbench"
    session "$condition-p1$rep" --name=base --name=variant --threshold=0.5 -- \
      "$base" "$scratch/v1034/build/divbench"
    pair() { echo "$scratch/$condition-$1$rep/base.txt" "$scratch/$condition-$1$rep/variant.txt"; }
    for label in float Double; do
      for test in flips sign; do
        # shellcheck disable=SC2046  # two file names
        a1[$test]=$((a1[$test] + $(claims "$label" slower,faster --test=$test $(pair aa))))
        # shellcheck disable=SC2046
        a2[$test]=$((a2[$test] + $(claims "$label" slower,faster --test=$test --threshold=0.5 $(pair aa))))
        # shellcheck disable=SC2046
        p2[$test]=$((p2[$test] + $(claims "$label" slower --test=$test $(pair p2))))
        # shellcheck disable=SC2046
        p5[$test]=$((p5[$test] + $(claims "$label" slower --test=$test $(pair p5))))
        # shellcheck disable=SC2046
        p1[$test]=$((p1[$test] + $(claims "$label" slower --test=$test --threshold=0.5 $(pair p1))))
      done
    done
    if [ -n "${FIXTURE:-}" ]; then
      for kind in aa p1 p2; do
        /usr/bin/python3 - "$scratch/$condition-$kind$rep" "$kind" "$condition" "$rep" >> "$FIXTURE" <<'PY'
import re, sys
files = [open(f"{sys.argv[1]}/{name}.txt").read() for name in ("base", "variant")]
counts = [re.findall(r"^float\t(-?\d+)\nDouble\t(-?\d+)$", f, re.M) for f in files]
print(f"session {sys.argv[2]} {sys.argv[3]} {sys.argv[2]}-{sys.argv[3]}-{sys.argv[4]}")
for (bf, bd), (vf, vd) in zip(*counts):
    print(bf, bd, vf, vd)
PY
      done
    fi
    for side in a b; do  # the blocked loop: 150 runs of one copy, then 150 of the other
      for _ in $(seq 150); do taskset -c "$cpu" "$base"; done > "$scratch/$condition-$side$rep.txt"
    done
    for label in float Double; do
      blocked=$((blocked + $(claims "$label" slower,faster "$scratch/$condition-a$rep.txt" "$scratch/$condition-b$rep.txt")))
      blocked_runs=$((blocked_runs + $(claims "$label" slower,faster --unpaired "$scratch/$condition-a$rep.txt" "$scratch/$condition-b$rep.txt")))
    done
  done
  n=$((2 * reps))
  echo "$condition (CPU $cpu, load $(cut -d' ' -f1 /proc/loadavg) of $(nproc) CPUs), $reps sessions each, per label:"
  for test in flips sign; do
    echo "  by --test=$test:"
    echo "    2% more divisions found slower: ${p2[$test]} of $n"
    echo "    5% more divisions found slower: ${p5[$test]} of $n"
    echo "    1% more divisions found slower with --threshold=0.5: ${p1[$test]} of $n"
    echo "    the build and its copy, a difference claimed: ${a1[$test]} of $n (${a2[$test]} of $n with --threshold=0.5)"
  done
  echo "  the blocked shell loop of the same build twice, two files of separate sessions, a difference claimed: $blocked of $n (with the runs as units, --unpaired: $blocked_runs of $n)"
  sort -n "$scratch/times" | awk '{ t[NR] = $1 } END { printf "  a session'"'"'s wall time: %.2f s median, %.2f to %.2f s\n", t[int((NR + 1) / 2)], t[1], t[NR] }'
}

measure quiet
taskset -c "$cpu" bash -c 'while :; do timeout 0.5 bash -c "while :; do :; done"; sleep 0.5; done' &
spells=$!
measure spells
