#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What this machine's divider does against what llvm-mca's model of a processor says it does:
# per form, the latency and the reciprocal throughput divbench-costs measured and llvm-mca's for
# the same loops, and the model's error as a share of the measurement.
# Usage: bench/costs_vs_model.sh [BUILD_DIR] [MODEL_CPU] [CPU]   (BUILD_DIR: build/release by
#   default; MODEL_CPU: native; CPU: the last this shell may use, as divbench-run chooses)
set -euo pipefail
build=${1:-build/release}
model=${2:-native}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
cmake --build "$build" --target divbench-costs > /dev/null
"$build/divbench-costs" --cpu="$cpu" --no-passes --format=json --model-cpu="$model" |
  /usr/bin/python3 -c '
import json, re, sys
report = json.load(sys.stdin)
model = {}
for line in report["model"]:
    found = re.match(r"Model \(llvm-mca, [^)]*\): (.+) latency (\S+), throughput (\S+)$", line)
    if found:
        model[found[1]] = (float(found[2]), float(found[3]))
    elif not re.match(r"Model \(llvm-mca, [^)]*\): .+ not modelled", line):
        sys.exit(line)
print("%-17s %8s %6s %7s   %10s %6s %7s" % ("form", "latency", "model", "error", "throughput", "model", "error"))
for form in report["forms"]:
    name, lat, tp = form["form"], form["latency"]["median"], form["throughput"]["median"]
    if name not in model:
        print("%-17s %8.2f %6s %7s   %10.2f %6s %7s" % (name, lat, "-", "-", tp, "-", "-"))
        continue
    ml, mt = model[name]
    print(f"{name:<17} {lat:8.2f} {ml:6.2f} {(ml - lat) / lat:+7.0%}   {tp:10.2f} {mt:6.2f} {(mt - tp) / tp:+7.0%}")
'
