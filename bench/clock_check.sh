#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# divbench-clock against an independent yardstick: a chain of dependent multiplications, 3
# cycles each on every x86-64 core of the last fifteen years, timed with the same counter.
# Runs divbench-clock and the chain in turn, RUNS times, pinned to one processor, and prints
# each figure and the median of cycles per multiplication, ticks x cycles per tick / 1,000,000,
# which must be 3.00 +- 0.15 on x86-64 (exit 1 otherwise). For another target give its build,
# and EMULATOR to run it (an AArch64 build gets qemu-aarch64 by default), and read the figure as
# what it is: under an emulator both clocks are the host's, as the guest sees them.
# Usage: [EMULATOR=...] bench/clock_check.sh [BUILD_DIR] [RUNS] [CPU]
# With DIVBENCH_SHORT set (as CI's short run of every script), the goal is printed, not judged.
set -euo pipefail
build=${1:-build/release}
runs=${2:-10}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
pin=(taskset -c "$cpu")
command -v taskset > /dev/null || pin=()
cmake --build "$build" --target divbench-clock multiply_chain > /dev/null
kind=$(file -b "$build/multiply_chain")
default=
if grep -q aarch64 <<< "$kind"; then default="qemu-aarch64 -L /usr/aarch64-linux-gnu"; fi
emulator=${EMULATOR:-$default}

figures=()
for _ in $(seq "$runs"); do
  # shellcheck disable=SC2086  # the emulator is words
  clock=$("${pin[@]}" $emulator "$build/divbench-clock")
  ticks=$("${pin[@]}" $emulator "$build/multiply_chain" | cut -f 2)
  figure=$(awk -v c="$clock" -v t="$ticks" 'BEGIN { printf "%.3f", t * c / 1000000 }')
  echo "cycles per tick $clock, multiply chain $ticks ticks: $figure cycles per multiplication"
  figures+=("$figure")
done
median=$(printf '%s\n' "${figures[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "median: $median cycles per multiplication over $runs runs"
if grep -q x86-64 <<< "$kind"; then
  awk -v m="$median" -v short="${DIVBENCH_SHORT:-}" 'BEGIN { ok = m >= 2.85 && m <= 3.15
    printf "x86-64: %s 3.00 +- 0.15\n", ok ? "within" : "OUTSIDE"; exit !ok && short == "" }'
fi
