# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The builds that bench/power.sh and bench/repeat.sh measure against each other, sourced by both:
# make_variants SCRATCH BUILD DIVISORS... makes, in SCRATCH, the project as it stands at HEAD with
# each pass's inner loop running DIVISORS divisors in place of 1024 (SCRATCH/vN/build/divbench),
# and beside them BUILD's divbench and a copy of it (SCRATCH/vbase and SCRATCH/vcopy, each
# build/divbench), every one at a path of the same length, as the path's length moves the stack
# and with it the counts.
make_variants() {
  local scratch=$1 build=$2 here divisors copy
  shift 2
  mkdir -p "$scratch"
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  for divisors in "$@"; do
    git -C "$here" archive HEAD | tar -x -C "$scratch" --one-top-level="v$divisors"
    sed -i "s/divisor < 1024/divisor < $divisors/" "$scratch/v$divisors/src/main.cpp"
    grep -q "divisor < $divisors" "$scratch/v$divisors/src/main.cpp"
    cmake -S "$scratch/v$divisors" -B "$scratch/v$divisors/build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$scratch/v$divisors/build" --target divbench > /dev/null
  done
  for copy in vbase vcopy; do
    mkdir -p "$scratch/$copy/build"
    cp "$build/divbench" "$scratch/$copy/build/divbench"
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  make_variants "$@"
fi
