#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sessions spread over time, as a user who compares yesterday's file with today's makes them:
# one build, a copy of it, and variants that divide 2% and 10% more (each pass's inner loop runs
# 1044 or 1126 divisors in place of 1024, as bench/power.sh makes them), each program in a
# divbench-run of its own with --sessions and --pause, on a quiet CPU and while a competing job
# takes the pinned CPU in spells (0.5 s busy of every second). Every program lies at a path of
# the same length, as the path's length moves the stack and with it the counts.
# Keeps in RESULTS, per condition (quiet, spells) and program (base, copy, plus2, plus10):
#   RESULTS/CONDITION/PROGRAM/session-NN.txt  each session's block of the runner's file, a file
#                                             of one session as divbench-run writes one;
#   RESULTS/CONDITION/runs/PROGRAM/           the runner's directory: its file of every session
#                                             and its verdict.
# Prints where the files are, the conditions' load and their wall time, and then what the
# sessions let divbench-summary claim (bench/sessions_figures.py): a build against its copy one
# and five sessions a side, 10% and 2% found five a side, Double/float of one session and of
# the runner's own sessions together.
# Usage: [SESSIONS=10] [PAUSE=10s] [RUNS=300] [BUILD=build/release] [CPU=K]
#        [RUNNER_OPTIONS=...] bench/repeat.sh RESULTS [BUILD]
#   (DIVBENCH_SHORT set: 2 sessions of 12 rounds, 0.2 s apart, a run of the script alone)
#   (CPU: by default the last CPU this shell may use, as divbench-run chooses; RUNNER_OPTIONS:
#   more options for every divbench-run, such as --no-clock)
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: [SESSIONS=10] [PAUSE=10s] [RUNS=300] [BUILD=dir] [CPU=K] bench/repeat.sh RESULTS [BUILD]" >&2
  exit 2
fi
results=$1
short=${DIVBENCH_SHORT:+1}
sessions=${SESSIONS:-${short:+2}}
sessions=${sessions:-10}
pause=${PAUSE:-${short:+0.2s}}
pause=${pause:-10s}
runs=${RUNS:-${short:+12}}
runs=${runs:-300}
build=${2:-${BUILD:-build/release}}
cpu=${CPU:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -e "$results" ] && [ -n "$(ls -A "$results")" ]; then
  echo "bench/repeat.sh: $results is there and not empty; name a new directory" >&2
  exit 2
fi
mkdir -p "$results"
scratch=$(mktemp -d)
spells=
trap '[ -n "$spells" ] && kill $spells 2> /dev/null; rm -rf "$scratch"' EXIT

# The variants, the base and its copy (bench/variants.sh).
# shellcheck source=bench/variants.sh
. "$here/bench/variants.sh"
make_variants "$scratch" "$build" 1044 1126
declare -A program=([base]=$scratch/vbase/build/divbench [copy]=$scratch/vcopy/build/divbench
  [plus2]=$scratch/v1044/build/divbench [plus10]=$scratch/v1126/build/divbench)

measure() {  # CONDITION: every program's sessions, one divbench-run a program
  local condition=$1 name start end
  start=$(date +%s)
  for name in base copy plus2 plus10; do
    local runs_dir=$results/$condition/runs/$name
    mkdir -p "$results/$condition/$name" "$(dirname "$runs_dir")"
    # shellcheck disable=SC2086  # options, split as words
    "$build/divbench-run" --cpu="$cpu" --sessions="$sessions" --pause="$pause" --runs="$runs" \
      ${RUNNER_OPTIONS:-} --name="$name" -o "$runs_dir" "${program[$name]}" \
      > /dev/null 2> "$runs_dir.stderr" || {
      echo "bench/repeat.sh: divbench-run of $name ($condition) failed: see $runs_dir.stderr" >&2
      exit 1
    }
    # One file per session: the runner's file split before each "# divbench-run:" line.
    awk -v out="$results/$condition/$name" '/^# divbench-run: / {
        if (file) close(file)
        file = sprintf("%s/session-%02d.txt", out, ++n)
      }
      { print > file }' "$runs_dir/$name.txt"
    local got
    got=$(find "$results/$condition/$name" -name 'session-*.txt' | wc -l)
    if [ "$got" -ne "$sessions" ]; then
      echo "bench/repeat.sh: $name ($condition) kept $got sessions of $sessions" >&2
      exit 1
    fi
  done
  end=$(date +%s)
  echo "$condition (CPU $cpu, load $(cut -d' ' -f1 /proc/loadavg) of $(nproc) CPUs):" \
    "$sessions sessions of $runs rounds a program, $pause apart, in $((end - start)) s:" \
    "$results/$condition/{base,copy,plus2,plus10}/session-NN.txt"
}

echo "bench/repeat.sh: $(date -u +%Y-%m-%dT%H:%M:%SZ), $build/divbench and its variants, CPU $cpu"
measure quiet
taskset -c "$cpu" bash -c 'while :; do timeout 0.5 bash -c "while :; do :; done"; sleep 0.5; done' &
spells=$!
measure spells
kill "$spells" 2> /dev/null
spells=
echo "bench/repeat.sh: the files are in $results"
# What the sessions let divbench-summary claim, per condition.
/usr/bin/python3 "$here/bench/sessions_figures.py" "$build/divbench-summary" "$results"
