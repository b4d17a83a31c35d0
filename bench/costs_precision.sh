#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How far divbench-costs's figures can be trusted on this machine: RUNS invocations, pinned to
# one CPU, each timed, interleaved with a minimal hand-written loop of its own (hand_loop.cpp,
# which shares no code with divbench-costs; x86-64 only). Prints, per form, the latency and throughput of every invocation; for the
# floating-point forms the median latency's distance from the nearest whole number of cycles;
# the widest disagreement between two invocations, as a share of their median, for the
# floating-point figures and for the integer ones, and how many pairs of invocations agree
# within 3% on a figure; what each invocation warned of, the pairs of those that did not, how
# many passes got a verdict, the waits for the core's other thread, each figure against the
# hand loop's lowest and median trials. Then the wall time of an invocation, and the checks
# a trustworthy run meets, each as "criterion: measured value (goal)".
# Usage: bench/costs_precision.sh [BUILD_DIR] [RUNS] [CPU] [SPACING]   (BUILD_DIR: build/release
#   by default; CPU: the last this shell may use, as divbench-run chooses; SPACING: seconds from
#   the start of one invocation to the start of the next, 0 by default, back to back: spread over
#   minutes or an hour, the invocations see the states the machine passes through, not one)
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
spacing=${4:-0}
[[ $spacing =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "SPACING is seconds, not '$spacing'" >&2; exit 2; }
cmake --build "$build" --target divbench-costs divbench hand_loop > /dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "from $(date -u +%FT%TZ), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do  # interleaved with the hand-written loop, on the same CPU
  if (( i > 1 )); then  # the rest of the spacing since the last invocation started, if any
    rest=$(echo "$start + $spacing - $(date +%s.%N)" | bc)
    [[ $rest == -* || $rest == 0 ]] || sleep "$rest"
  fi
  start=$(date +%s.%N)
  "$build/divbench-costs" --cpu="$cpu" --divbench="$build/divbench" --format=json \
    > "$scratch/$i.json" 2> "$scratch/$i.err" || true
  echo "$(date +%s.%N) - $start" | bc >> "$scratch/seconds"
  taskset -c "$cpu" "$build/hand_loop" > "$scratch/$i.hand"
done
echo "to $(date -u +%FT%TZ), $spacing s apart"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), CPU $cpu of $(nproc), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
/usr/bin/python3 - "$scratch" "$runs" <<'PYTHON'
import json, statistics, sys
scratch, runs = sys.argv[1], int(sys.argv[2])
reports = [json.load(open(f"{scratch}/{i}.json")) for i in range(1, runs + 1)]
seconds = [float(line) for line in open(f"{scratch}/seconds")]
widest = {"floating point": 0.0, "integer": 0.0}
pairs = close = 0
print(f"{'form':<17} {'latency per invocation':<44} {'from whole':>10}  throughput per invocation")
for k, form in enumerate(reports[0]["forms"]):
    name = form["form"]
    latency = [r["forms"][k]["latency"]["figure"] for r in reports]
    throughput = [r["forms"][k]["throughput"]["figure"] for r in reports]
    unmeasured = latency.count(None) + throughput.count(None)  # too few sound runs
    latency, throughput = [v for v in latency if v], [v for v in throughput if v]
    if not latency or not throughput:
        print(f"{name:<17} not measured in {unmeasured} of {2 * runs} figures")
        continue
    integer = not any(name.startswith(p) for p in ("div", "vdiv", "mul", "fdiv", "fmul")) or \
        name.startswith(("div r", "idiv")) or name in ("div", "divu", "divw")
    kind = "integer" if integer else "floating point"
    for values in (latency, throughput):
        widest[kind] = max(widest[kind], (max(values) - min(values)) / statistics.median(values))
    pairs += sum(1 for values in (latency, throughput) for i, a in enumerate(values)
                 for b in values[i + 1:])
    close += sum(1 for values in (latency, throughput) for i, a in enumerate(values)
                 for b in values[i + 1:] if abs(a - b) <= 0.03 * min(a, b))
    whole = statistics.median(latency)
    off = abs(whole - round(whole)) / round(whole) if not integer and "subnormal" not in name else None
    print(f"{name:<17} {' '.join(f'{v:6.2f}' for v in latency):<44} "
          f"{'' if off is None else f'{off:9.1%}':>10}  {' '.join(f'{v:6.2f}' for v in throughput)}")
for kind, share in widest.items():
    print(f"widest disagreement between two invocations, {kind}: {share:.1%}")
print(f"pairs of invocations within 3% on a figure: {close} of {pairs}")
def agree(a, b):  # two invocations within 3% on every figure that both measured
    return all(abs(x - y) <= 0.03 * min(x, y)
               for f, g in zip(a["forms"], b["forms"]) for kind in ("latency", "throughput")
               if (x := f[kind]["figure"]) and (y := g[kind]["figure"]))
agreeing = sum(agree(reports[i], reports[j]) for i in range(runs) for j in range(i + 1, runs))
print(f"pairs of invocations within 3% on every figure: {agreeing} of {runs * (runs - 1) // 2}")
figures = [f[kind] for r in reports for f in r["forms"] for kind in ("latency", "throughput")]
print(f"figures whose runs fell into two states: {sum(1 for f in figures if f.get('other'))}"
      f" of {len(figures)}")
whole_ok = sum(1 for r in reports for f in r["forms"]
               if f["form"] in ("divss", "divsd", "divps", "divpd", "mulss", "mulsd")
               and f["latency"]["figure"]
               and abs(f["latency"]["figure"] - round(f["latency"]["figure"])) <= 0.02 * round(f["latency"]["figure"]))
print(f"scalar and SSE floating-point latencies within 2% of a whole number: {whole_ok} of {6 * runs}")
warned = sum(1 for i in range(1, runs + 1) if "warning" in open(f"{scratch}/{i}.err").read())
print(f"invocations whose self-check warned: {warned} of {runs}")
# What an invocation warns of: the core's other thread still busy, the self-check, the passes
# withheld for other work or steal.
def warnings(r):
    said = []
    if r["core"]["busy"]:
        said.append("busy core: " + r["core"]["busy"])
    if r["self_check"] and not r["self_check"]["reliable"]:
        said.append("self-check")
    said += [p["pass"] + ": " + p["bound"] for p in r["passes"]
             if p["bound"].startswith("not judged: other work") or
             p["bound"].startswith("not judged: the hypervisor")]
    return said
quiet = [r for r in reports if not warnings(r)]
print(f"invocations that warned: {runs - len(quiet)} of {runs}")
for i, r in enumerate(reports, 1):
    if warnings(r):
        print(f"  {i}: {'; '.join(warnings(r))}")
print(f"pairs of those that did not, within 3% on every figure:"
      f" {sum(agree(a, b) for i, a in enumerate(quiet) for b in quiet[i + 1:])}"
      f" of {len(quiet) * (len(quiet) - 1) // 2}")
shares = []
for k, form in enumerate(reports[0]["forms"]):
    for kind in ("latency", "throughput"):
        values = [r["forms"][k][kind]["figure"] for r in reports if r["forms"][k][kind]["figure"]]
        if values:
            middle = statistics.median(values)
            shares.append((sum(abs(v / middle - 1) <= 0.03 for v in values) / len(values),
                           f"{form['form']} {kind}"))
print(f"figures within 3% of their median in every invocation: {sum(s == 1 for s, _ in shares)}"
      f" of {len(shares)}; the fewest: {min(shares)[0]:.0%} ({min(shares)[1]})")
judged = sum(1 for r in reports for p in r["passes"] if not p["bound"].startswith("not "))
print(f"passes given a verdict: {judged} of {sum(len(r['passes']) for r in reports)}")
waited = [r["core"]["waited"] for r in reports if r["core"]["measurements"] > 1]
print(f"invocations that waited for the core: {len(waited)}"
      + (f", the longest {max(waited):.1f} s of {reports[0]['core']['patience']:g}" if waited else ""))
unwaited = [t for t, r in zip(seconds, reports) if r["core"]["measurements"] == 1]
if unwaited:
    print(f"wall time of one that did not wait, passes included: median"
          f" {statistics.median(unwaited):.2f} s, highest {max(unwaited):.2f} s")
hand = {}
for i in range(1, runs + 1):
    for line in open(f"{scratch}/{i}.hand"):
        form, kind, cycles, spread, middle = line.split()
        hand.setdefault((form, kind), []).append((float(cycles), float(spread), float(middle)))
print("against the hand-written loop (medians over the invocations of its lowest and its median")
print("trial; the loop's own spread, the fifth lowest of its 15 trials over the lowest):")
for (form, kind), values in hand.items():
    row = next(f for f in reports[0]["forms"] if f["form"] == form)
    k = reports[0]["forms"].index(row)
    ours = [r["forms"][k][kind]["figure"] for r in reports if r["forms"][k][kind]["figure"]]
    theirs = statistics.median(v for v, _, _ in values)
    middle = statistics.median(m for _, _, m in values)
    mine = statistics.median(ours) if ours else float("nan")
    print(f"  {form} {kind:<10} divbench-costs {mine:6.2f}, the loop {theirs:6.2f} (median trial"
          f" {middle:6.2f}): {mine / theirs - 1:+.1%} ({mine / middle - 1:+.1%}); the loop's spread"
          f" {statistics.median(s for _, s, _ in values):.1%}")
print(f"wall time of an invocation: median {statistics.median(seconds):.2f} s,"
      f" highest {max(seconds):.2f} s")
print()
print("checks (criterion: measured value (goal)):")
def share(n, of):
    return f"{n / of:.0%} ({n} of {of})" if of else f"none of 0"
quiet_pairs = len(quiet) * (len(quiet) - 1) // 2
quiet_agreeing = sum(agree(a, b) for i, a in enumerate(quiet) for b in quiet[i + 1:])
print(f"a. pairs of invocations that did not warn, within 3% on every figure:"
      f" {share(quiet_agreeing, quiet_pairs)} (goal >= 90%)")
# Per figure, the share of all the invocations within 3% of its median: one that left it
# unmeasured is not within.
steady, unsteady = 0, []
for k, form in enumerate(reports[0]["forms"]):
    for kind in ("latency", "throughput"):
        values = [r["forms"][k][kind]["figure"] for r in reports]
        known = [v for v in values if v]
        if not known:
            unsteady.append(f"{form['form']} {kind} (never measured)")
            continue
        middle = statistics.median(known)
        within = sum(1 for v in known if abs(v / middle - 1) <= 0.03)
        if within >= 0.9 * runs:
            steady += 1
        else:
            unsteady.append(f"{form['form']} {kind} {within / runs:.0%}")
print(f"b. figures with >= 90% of invocations within 3% of the figure's median:"
      f" {steady} of {steady + len(unsteady)} (goal: every figure)")
for figure in unsteady:
    print(f"   not: {figure}")
print(f"c. invocations that warned: {share(runs - len(quiet), runs)} (goal <= 25%),"
      f" what they warned of listed above")
# Only where the loop agrees with itself is it a yardstick: its median spread under 1%.
print("d. divbench-costs's median figure against the loop's median trial, where the loop's"
      " spread is under 1% (goal within 2%):")
for (form, kind), values in hand.items():
    spread = statistics.median(s for _, s, _ in values)
    if spread >= 0.01:
        print(f"   {form} {kind}: left out, the loop's spread {spread:.1%}")
        continue
    k = [f["form"] for f in reports[0]["forms"]].index(form)
    ours = [r["forms"][k][kind]["figure"] for r in reports if r["forms"][k][kind]["figure"]]
    middle = statistics.median(m for _, _, m in values)
    if not ours:
        print(f"   {form} {kind}: never measured by divbench-costs")
        continue
    off = statistics.median(ours) / middle - 1
    print(f"   {form} {kind}: {statistics.median(ours):.2f} against {middle:.2f}, {off:+.1%}"
          f" ({'within' if abs(off) <= 0.02 else 'outside'} 2%)")
print("e. invocations in which each pass was given a verdict (goal >= 9 of 10 on an idle CPU):")
for name in dict.fromkeys(p["pass"] for r in reports for p in r["passes"]):
    given = sum(1 for r in reports for p in r["passes"]
                if p["pass"] == name and not p["bound"].startswith("not "))
    print(f"   {name}: {share(given, runs)}")
print(f"f. wall time of an invocation that did not wait, passes included: "
      + (f"highest {max(unwaited):.2f} s of {len(unwaited)}" if unwaited else "none did not wait")
      + " (goal <= 2 s)")
longest = max((r["core"]["waited"] for r in reports), default=0.0)
print(f"   the longest wait for the core's other thread: {longest:.1f} s"
      f" (goal <= the patience, {reports[0]['core']['patience']:g} s)")
PYTHON
