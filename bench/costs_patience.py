#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# How long divbench-costs would wait for the core's other thread on the probe series (../shared/data):
# the share of starts of an invocation after which the multiplications read quiet within each
# patience. Usage: bench/costs_patience.py (docs/statistics.md has its figures).
import gzip, csv, statistics as s
rows = list(csv.DictReader(gzip.open('/work/shared/data/probe-series.csv.gz', 'rt')))
C = 1.4227
def fires(r):
    mulpd = float(r["mulpd_tput"]) * C; vp = float(r["vpaddq_lat"]) * C
    add = float(r["addsd_lat"]) * C; mul = float(r["mulsd_lat"]) * C
    return mulpd > 0.515 or vp > 1.03 or abs(add / round(add) - 1) > 0.02 or abs(mul / round(mul) - 1) > 0.02
def fires_table(r):  # the table's own figures only: mulpd throughput, mulsd latency
    mulpd = float(r["mulpd_tput"]) * C; mul = float(r["mulsd_lat"]) * C
    return mulpd > 0.515 or abs(mul / round(mul) - 1) > 0.02
for name, f in (("the probe's detector", fires), ("mulpd and mulsd alone", fires_table)):
    flags = [f(r) for r in rows]
    print(name, "fires in", f"{sum(flags)/len(flags):.1%}", "of samples")
    waits = []
    for i in range(len(flags)):
        j = i
        while j < len(flags) and flags[j]: j += 1
        waits.append((j - i) * 0.5)
    waits.sort()
    for b in (0, 2, 5, 10, 15, 20, 30):
        print(f"  patience {b:>2} s: the state passes within it in {sum(w <= b for w in waits)/len(waits):.1%}")
print("an invocation of 1.5 s (3 samples) quiet throughout:")
flags = [fires_table(r) for r in rows]
waits = []
for i in range(len(flags) - 3):
    j = i
    while j < len(flags) - 3 and any(flags[j:j + 3]): j += 1
    waits.append((j - i) * 0.5)
for b in (0, 2, 5, 10, 15, 20, 30):
    print(f"  patience {b:>2} s: passes within it in {sum(w <= b for w in waits)/len(waits):.1%}")
print("  median wait", s.median(waits), "mean", round(s.mean(waits), 2))
