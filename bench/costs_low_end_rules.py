#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The low-end rules of divbench-costs compared on the probe series (../shared/data): invocations
# emulated as 21 consecutive samples, in sets of 10 at random times, and how often two of a set
# agree within 3%. Usage: bench/costs_low_end_rules.py (docs/statistics.md has its figures).
import gzip, csv, random, statistics, itertools, math
rows = list(csv.DictReader(gzip.open('/work/shared/data/probe-series.csv.gz', 'rt')))
FIGS = ["addsd_lat", "mulsd_lat", "mulpd_tput", "addpd_tput", "divsd_lat", "divss_lat",
        "imul_lat", "vpaddq_lat"]
def clock(r):  # cycles per tick of a sample: the additions, or the imul where they read slow
    add = 1 / float(r["int_lat"]); imul = 3 / float(r["imul_lat"])
    return add if add >= 0.99 * imul else imul
def runs_of(start, n=21):
    return {f: [float(r[f]) * clock(r) for r in rows[start:start + n]] for f in FIGS}
def old_rule(v):
    lo = min(v); w = sorted(x for x in v if x <= lo * 1.02); return statistics.median(w)
def lowest(v): return min(v)
def median(v): return statistics.median(v)
def quorum(q):
    def rule(v):
        s = sorted(v); need = math.ceil(q * len(s))
        for i, x in enumerate(s):
            w = [y for y in s[i:] if y <= x * 1.02]
            if len(w) >= need: return statistics.median(w)
        return statistics.median(s)
    return rule
RULES = {"median within 2% of the lowest (before)": old_rule, "lowest": lowest,
         "median": median, "quorum 1/5": quorum(0.2), "quorum 1/4": quorum(0.25),
         "quorum 1/3": quorum(1/3), "quorum 1/2": quorum(0.5)}
random.seed(1)
sets = [sorted(random.sample(range(len(rows) - 21), 10)) for _ in range(200)]
for name, rule in RULES.items():
    agree = 0; total = 0; within = 0; n = 0
    for starts in sets:
        inv = [{f: rule(v) for f, v in runs_of(s).items()} for s in starts]
        for a, b in itertools.combinations(inv, 2):
            total += 1; agree += all(abs(a[f] / b[f] - 1) <= 0.03 for f in FIGS)
        for f in FIGS:
            med = statistics.median(i[f] for i in inv)
            within += sum(abs(i[f] / med - 1) <= 0.03 for i in inv); n += len(inv)
    print(f"{name:42s} pairs within 3% on all 8: {agree/total:6.1%}   figures within 3% of the set's median: {within/n:6.1%}")
print("per figure, pairs within 3%:")
for name in ["median within 2% of the lowest (before)", "quorum 1/4", "quorum 1/2", "median"]:
    rule = RULES[name]; out = []
    for f in FIGS:
        agree = total = 0
        for starts in sets[:60]:
            vals = [rule(runs_of(s)[f]) for s in starts]
            for a, b in itertools.combinations(vals, 2):
                total += 1; agree += abs(a / b - 1) <= 0.03
        out.append(f"{f} {agree/total:.0%}")
    print(" ", name, "; ".join(out))
def states(v, q=0.25):
    s = sorted(v); need = math.ceil(q * len(s)); found = []
    i = 0
    while i < len(s):
        w = [y for y in s[i:] if y <= s[i] * 1.02]
        if len(w) >= need and (not found or statistics.median(w) > found[-1] * 1.02):
            found.append(statistics.median(w)); i += len(w)
        else:
            i += 1
    return found or [statistics.median(s)]
agree = total = 0; both = 0; two = 0; n = 0
for starts in sets:
    inv = [{f: states(v) for f, v in runs_of(s).items()} for s in starts]
    for a, b in itertools.combinations(inv, 2):
        total += 1
        agree += all(any(abs(x / y - 1) <= 0.03 for x in a[f] for y in b[f]) for f in FIGS)
        both += all(abs(a[f][0] / b[f][0] - 1) <= 0.03 for f in FIGS if f != "divss_lat")
    for i in inv:
        n += 1; two += len(i["divss_lat"]) > 1
print(f"quorum 1/4, a state of one invocation within 3% of a state of the other on all 8: {agree/total:.1%}")
print(f"quorum 1/4, figures within 3% on the 7 but divss: {both/total:.1%}; divss in two states: {two/n:.1%}")
for name in ["median within 2% of the lowest (before)", "lowest", "median",
             "quorum 1/5", "quorum 1/3", "quorum 1/2"]:
    rule = RULES[name]; a7 = t = 0
    for starts in sets:
        inv = [{f: rule(v) for f, v in runs_of(s).items()} for s in starts]
        for a, b in itertools.combinations(inv, 2):
            t += 1; a7 += all(abs(a[f] / b[f] - 1) <= 0.03 for f in FIGS if f != "divss_lat")
    print(f"{name}: on the 7 but divss {a7/t:.1%}")
