#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# divbench-run's own cost per run: spawning a program, capturing its report, writing the round.
# Times, best of three each, ROUNDS rounds of two programs (divbench twice) through divbench-run
# (--no-clock, no warm-up) and through a shell loop that pins each run with taskset and appends
# its report to a file, as a user would write it; and both again with a program that prints a
# report and exits at once, whose run is almost nothing but the cost of starting a process.
# Prints the times per run; the runner's own processor time per run (the runner-cpu its files
# record, which leaves out the programs' own), which must stay at most 2 ms, as a share of a
# divbench run; and the least processor time that starting a process and waiting for it takes
# here, from a loop of posix_spawn alone, the floor of any runner. A run through divbench-run
# must take no longer than one through the shell loop. Then a default session of two builds
# (divbench-run with --cpu alone: 300 rounds after 2 warm-up rounds, the clock beside the rounds,
# the divider measured, the verdict's statistics) against the same 604 runs in the shell loop:
# at most 1.2 times as long.
# With DIVBENCH_SHORT set (as CI's short run of every script), the goals are printed, not judged.
# Usage: bench/run_cost.sh [BUILD_DIR] [ROUNDS] [CPU]   (default: build/release 100, the last CPU this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
rounds=${2:-100}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
runner=$build/divbench-run
divbench=$build/divbench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '#include <stdio.h>\nint main(void) { fputs("float\\t1\\nDouble\\t1\\n", stdout); return 0; }\n' \
  > "$scratch/empty.c"
cc -O2 -static -o "$scratch/empty" "$scratch/empty.c" 2> /dev/null || cc -O2 -o "$scratch/empty" "$scratch/empty.c"
cat > "$scratch/spawn.c" <<'SPAWN'
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
int main(int argc, char** argv) {  /* starts PROGRAM N times, its output to a pipe, and waits */
  int n = 0;
  sscanf(argv[2], "%d", &n);
  for (int i = 0; i < n; ++i) {
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child;
    char* arguments[] = {argv[1], 0};
    if (posix_spawn(&child, argv[1], &actions, 0, arguments, environ) != 0) return 1;
    close(out[1]);
    char buffer[256];
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    int status;
    waitpid(child, &status, 0);
  }
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  printf("%f\n", used.ru_utime.tv_sec + used.ru_stime.tv_sec +
                      (used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6);
  return 0;
}
SPAWN
cc -O2 -o "$scratch/spawn" "$scratch/spawn.c"

best() {  # the least wall time of three runs of the command, in nanoseconds
  local least=
  for _ in 1 2 3; do
    rm -rf "$scratch/out"
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    local t=$((end - start))
    if [[ -z $least || $t -lt $least ]]; then least=$t; fi
  done
  echo "$least"
}
through_runner() {  # PROGRAM
  "$runner" --no-clock --no-costs --warmup=0 --runs="$rounds" --cpu="$cpu" -o "$scratch/out" "$1" "$1"
}
through_shell() {  # PROGRAM
  mkdir -p "$scratch/out"
  for _ in $(seq "$rounds"); do
    taskset -c "$cpu" "$1" >> "$scratch/out/first.txt"
    taskset -c "$cpu" "$1" >> "$scratch/out/second.txt"
  done
}
default_session() {  # PROGRAM
  "$runner" --cpu="$cpu" -o "$scratch/out" "$1" "$1"
}
shell_session() {  # PROGRAM: the default session's runs, 2 warm-up rounds and 300
  mkdir -p "$scratch/out"
  for _ in $(seq 302); do
    taskset -c "$cpu" "$1" >> "$scratch/out/first.txt"
    taskset -c "$cpu" "$1" >> "$scratch/out/second.txt"
  done
}
export -f through_runner through_shell default_session shell_session
export runner rounds cpu scratch
runs=$((2 * rounds))
runner_divbench=$(best bash -c 'through_runner "$0"' "$divbench")
own=$(sed -n 's/^# runner-cpu: \([0-9.]*\) s$/\1/p' "$scratch/out/divbench-1.txt")
shell_divbench=$(best bash -c 'through_shell "$0"' "$divbench")
runner_empty=$(best bash -c 'through_runner "$0"' "$scratch/empty")
shell_empty=$(best bash -c 'through_shell "$0"' "$scratch/empty")
floor=$(taskset -c "$cpu" "$scratch/spawn" "$divbench" "$runs")
session=$(best bash -c 'default_session "$0"' "$divbench")
shell_loop=$(best bash -c 'shell_session "$0"' "$divbench")
awk -v runs="$runs" -v rd="$runner_divbench" -v sd="$shell_divbench" -v re="$runner_empty" \
    -v se="$shell_empty" -v cpu="$own" -v floor="$floor" -v session="$session" \
    -v loop="$shell_loop" -v short="${DIVBENCH_SHORT:-}" 'BEGIN {
  printf "%d runs of divbench: divbench-run %.3f ms a run, a shell loop with taskset %.3f ms a run\n",
    runs, rd / runs / 1e6, sd / runs / 1e6
  printf "%d runs of a program that does nothing: divbench-run %.3f ms a run, the shell loop %.3f ms a run\n",
    runs, re / runs / 1e6, se / runs / 1e6
  own = cpu * 1000 / runs; run = rd / runs / 1e6; least = floor * 1000 / runs
  printf "divbench-run itself takes %.3f ms of processor time a run (at most 2), %.1f%% of a divbench run of %.3f ms through it\n",
    own, 100 * own / run, run
  printf "starting a process and waiting for it takes at least %.3f ms of processor time here (%.1f%% of that run)\n",
    least, 100 * least / run
  printf "a default session of two builds: %.2f s, its 604 runs in the shell loop %.2f s, ratio %.3f (at most 1.2)\n",
    session / 1e9, loop / 1e9, session / loop
  exit !(own <= 2 && rd <= sd && session <= 1.2 * loop) && short == "" }'
