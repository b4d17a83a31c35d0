#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the default session of divbench-run can see, measured on real builds: divbench against
# variants that divide 1%, 2% and 5% more (each pass's inner loop runs 1034, 1044 or 1075
# divisors in place of 1024), and against itself, REPS sessions each, on a quiet CPU and while
# a competing job takes the pinned CPU in spells (0.4 s busy of every second). Counts per label
# the sessions that found the variant slower (the power) and those that claimed any difference
# between a build and itself (the false claims), the 1% variant with --threshold=0.5 as well;
# then the same runs as a blocked shell loop gives them (every run of one build before the
# other's, compared unpaired). Prints each rate with its counts and the sessions' wall time.
# With FIXTURE set, writes the per-round ratios of the sessions of a build against itself there,
# one "LABEL RATIO" a line, for the unit test that resamples them.
# Usage: [FIXTURE=file] bench/power.sh [BUILD_DIR] [REPS] [CPU]
#   (default: build/release, 20, the last CPU this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
reps=${2:-20}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
spells=
trap '[ -n "$spells" ] && kill $spells 2> /dev/null; rm -rf "$scratch"' EXIT

# The variants: the project as it stands, each with its divisors' loops a share longer.
for divisors in 1034 1044 1075; do
  git -C "$here" archive HEAD | tar -x -C "$scratch" --one-top-level="v$divisors"
  sed -i "s/divisor < 1024/divisor < $divisors/" "$scratch/v$divisors/src/main.cpp"
  cmake -S "$scratch/v$divisors" -B "$scratch/v$divisors/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$scratch/v$divisors/build" --target divbench > /dev/null
done
base=$build/divbench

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
  "$build/divbench-run" --cpu="$cpu" "${options[@]}" -o "$scratch/$name" "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ print $2 - $1 }' >> "$scratch/times"
}

measure() {  # CONDITION
  local condition=$1 a1=0 a2=0 blocked=0 p1=0 p2=0 p5=0 n
  : > "$scratch/times"
  for rep in $(seq "$reps"); do
    session "$condition-aa$rep" --name=base --name=variant -- "$base" "$base"
    session "$condition-p2$rep" --name=base --name=variant -- "$base" "$scratch/v1044/build/divbench"
    session "$condition-p5$rep" --name=base --name=variant -- "$base" "$scratch/v1075/build/divbench"
    session "$condition-p1$rep" --name=base --name=variant --threshold=0.5 -- \
      "$base" "$scratch/v1034/build/divbench"
    for label in float Double; do
      pair() { echo "$scratch/$condition-$1$rep/base.txt" "$scratch/$condition-$1$rep/variant.txt"; }
      # shellcheck disable=SC2046  # two file names
      a1=$((a1 + $(claims "$label" slower,faster $(pair aa))))
      # shellcheck disable=SC2046
      a2=$((a2 + $(claims "$label" slower,faster --threshold=0.5 $(pair aa))))
      # shellcheck disable=SC2046
      p2=$((p2 + $(claims "$label" slower $(pair p2))))
      # shellcheck disable=SC2046
      p5=$((p5 + $(claims "$label" slower $(pair p5))))
      # shellcheck disable=SC2046
      p1=$((p1 + $(claims "$label" slower --threshold=0.5 $(pair p1))))
    done
    if [ -n "${FIXTURE:-}" ]; then
      /usr/bin/python3 - "$scratch/$condition-aa$rep" >> "$FIXTURE" <<'PY'
import re, sys
files = [open(f"{sys.argv[1]}/{name}.txt").read() for name in ("base", "variant")]
for label in ("float", "Double"):
    a, b = ([int(c) for c in re.findall(rf"^{label}\t(-?\d+)$", f, re.M)] for f in files)
    for x, y in zip(a, b):
        if x > 0 and y > 0:
            print(label, repr(y / x))
PY
    fi
    for side in a b; do  # the blocked loop: 150 runs of one copy, then 150 of the other
      for _ in $(seq 150); do taskset -c "$cpu" "$base"; done > "$scratch/$condition-$side$rep.txt"
    done
    for label in float Double; do
      blocked=$((blocked + $(claims "$label" slower,faster "$scratch/$condition-a$rep.txt" "$scratch/$condition-b$rep.txt")))
    done
  done
  n=$((2 * reps))
  echo "$condition (CPU $cpu, load $(cut -d' ' -f1 /proc/loadavg) of $(nproc) CPUs), $reps sessions each, per label:"
  echo "  2% more divisions found slower: $p2 of $n"
  echo "  5% more divisions found slower: $p5 of $n"
  echo "  1% more divisions found slower with --threshold=0.5: $p1 of $n"
  echo "  the same build twice, a difference claimed: $a1 of $n ($a2 of $n with --threshold=0.5)"
  echo "  the blocked shell loop of the same build twice, a difference claimed: $blocked of $n"
  sort -n "$scratch/times" | awk '{ t[NR] = $1 } END { printf "  a session'"'"'s wall time: %.2f s median, %.2f to %.2f s\n", t[int((NR + 1) / 2)], t[1], t[NR] }'
}

measure quiet
taskset -c "$cpu" bash -c 'while :; do timeout 0.4 bash -c "while :; do :; done"; sleep 0.6; done' &
spells=$!
measure spells
