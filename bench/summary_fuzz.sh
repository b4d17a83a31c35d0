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
"${CXX:-clang++}" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -DDIVBENCH_LIBFUZZER -DDIVBENCH_VERSION='"fuzz"' -Isrc/summary tests/programs/summary_fuzz.cpp \
  src/summary/{reports,statistics,analysis,output,html,summarise}.cpp -o "$scratch/fuzz"
mkdir "$scratch/corpus"
cp tests/programs/summary_corpus/* "$scratch/corpus/"
cd "$here"
"$scratch/fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=200000 \
  -print_final_stats=1 "$scratch/corpus" 2>&1 | grep -v '^#[0-9]*\s*\(NEW\|REDUCE\|pulse\)'
