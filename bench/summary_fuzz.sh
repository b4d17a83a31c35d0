#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes divbench-summary's whole work (tests/programs/summary_fuzz.cpp: options, reading, statistics and
# every format) with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer for SECONDS,
# starting from the seed corpus in tests/programs/summary_corpus/. An input that fails is kept as
# crash-*, timeout-* or oom-* in the current directory; add it to the corpus once it is mended.
# Prints libFuzzer's summary: executions and coverage. Needs clang++ and Debian's
# libclang-rt-14-dev (or the clang runtime of the clang++ named by CXX).
# Usage: [CXX=clang++] bench/summary_fuzz.sh [SECONDS]   (default: 60)
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
seconds=${1:-60}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Built by the project's CMake, from the summary's own list of sources.
cmake -S . -B "$scratch/build" -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g" -DDIVBENCH_LIBFUZZER=ON > /dev/null
cmake --build "$scratch/build" --target summary_fuzzer > /dev/null
mkdir "$scratch/corpus"
cp tests/programs/summary_corpus/* "$scratch/corpus/"
cd "$here"
"$scratch/build/summary_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=200000 \
  -print_final_stats=1 "$scratch/corpus" 2>&1 | grep -v '^#[0-9]*\s*\(NEW\|REDUCE\|pulse\)'
