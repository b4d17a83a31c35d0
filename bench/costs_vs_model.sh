#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What this machine's divider does against what llvm-mca's model of a processor says it does:
# per form, the latency and the reciprocal throughput divbench-costs measured and llvm-mca's for
# the same loops, and the model's error as a share of the measurement.
# divbench-costs runs the newest llvm-mca on PATH (LLVM=PATH names one).
# Usage: [LLVM=PATH] bench/costs_vs_model.sh [BUILD_DIR] [MODEL_CPU] [CPU]   (BUILD_DIR:
#   build/release by default; MODEL_CPU: native; CPU: the last this shell may use, as
#   divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
model=${2:-native}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
cmake --build "$build" --target divbench-costs > /dev/null
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
"$build/divbench-costs" --cpu="$cpu" --no-passes --format=json --model-cpu="$model" \
  ${LLVM:+--llvm-mca="$LLVM"} > "$scratch"
/usr/bin/python3 - "$scratch" <<'PYTHON'
import json, sys
report = json.load(open(sys.argv[1]))
model = report["model"]
if not model["llvm_mca"]:
    sys.exit("no model: " + model["why"])
print(f"llvm-mca of LLVM {model['llvm_version']} ({model['llvm_mca']}), modelling {model['cpu']}")
print("%-17s %8s %6s %7s   %10s %6s %7s" % ("form", "latency", "model", "error", "throughput",
                                           "model", "error"))
shown = lambda v: "-" if v is None else f"{v:.2f}"
error = lambda m, v: "-" if m is None or v is None else f"{(m - v) / v:+.0%}"
for form in report["forms"]:
    lat, tp = form["latency"]["figure"], form["throughput"]["figure"]
    ml, mt = form["model"]["latency"], form["model"]["throughput"]
    print(f"{form['form']:<17} {shown(lat):>8} {shown(ml):>6} {error(ml, lat):>7}   "
          f"{shown(tp):>10} {shown(mt):>6} {error(mt, tp):>7}")
PYTHON
