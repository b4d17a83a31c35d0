#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What files of separate sessions let divbench-summary claim, from a directory of sessions:
DIR/CONDITION/PROGRAM/NN.txt, one session a file (as divbench-run writes one), for the programs
`base` (a build), `copy` (a copy of it), `plus2` and `plus10` (builds doing 2% and 10% more
divisions), under each CONDITION (`quiet`, `spells`). Prints, per condition:

- a build against its copy, one session a side and five a side: label-comparisons with a
  difference claimed (goal: at most 5%);
- five sessions a side: 10% found (goal: at least 90%) and 2% found, or said to be beyond what
  the sessions can tell, never the opposite direction;
- Double/float of one session: the share whose interval holds the median over all sessions
  (a session that says it cannot tell holds), and pairs of sessions whose verdicts contradict;
  and the same for the runs' own interval, which takes one state for the machine's;
- Double/float of ten sessions together, as `divbench-run --sessions=10` gives them: the share
  that states the direction where the median over all sessions is more than 2% from 1.

Usage: bench/sessions_figures.py SUMMARY DIR   (SUMMARY: the divbench-summary to judge with)
       bench/sessions_figures.py --recorded SUMMARY DIR   first writes DIR from the recorded
       rounds of ../shared/data (the copy's sessions times 1.10 standing in for plus10).
"""
import gzip
import itertools
import json
import os
import statistics
import subprocess
import sys
import tempfile


def summary(program, *args):
    out = subprocess.run([program, "--format=json", *args], capture_output=True, check=True)
    return json.loads(out.stdout)


def joined(paths, directory):
    """One file of the sessions PATHS, one after another, as divbench-run --sessions writes."""
    fd, path = tempfile.mkstemp(suffix=".txt", dir=directory)
    with os.fdopen(fd, "wb") as out:
        for p in paths:
            with open(p, "rb") as f:
                out.write(f.read())
    return path


def claimed(verdict):
    return verdict in ("slower", "faster")


def figures(program, root):
    for condition in sorted(os.listdir(root)):
        where = os.path.join(root, condition)
        files = {p: sorted(os.path.join(where, p, f) for f in os.listdir(os.path.join(where, p))
                           if f.endswith(".txt"))
                 for p in ("base", "copy", "plus2", "plus10")}
        print(f"{condition}: " + ", ".join(f"{len(v)} sessions of {p}" for p, v in files.items()))
        with tempfile.TemporaryDirectory() as scratch:
            pairs = list(zip(files["base"], files["copy"]))
            one = [c["verdict"] for b, c in pairs
                   for c in summary(program, "--compare", b, c)["compare"]]
            print(f"  a build against its copy, 1 session a side: a difference claimed in"
                  f" {sum(map(claimed, one))} of {len(one)} label-comparisons")
            fives = [(joined(files[p][k:k + 5], scratch) for p in ("base", "copy", "plus2", "plus10"))
                     for k in range(0, len(pairs) - 4, 5)]
            aa, ten, two, opposite = [], [], [], 0
            for base, copy, plus2, plus10 in map(tuple, fives):
                aa += [c["verdict"] for c in summary(program, "--compare", base, copy)["compare"]]
                ten += [c["verdict"] for c in summary(program, "--compare", base, plus10)["compare"]]
                found = summary(program, "--compare", base, plus2)["compare"]
                two += [c["verdict"] for c in found]
                opposite += sum(c["verdict"] == "faster" for c in found)
            print(f"  5 sessions a side: a build against its copy claimed in {sum(map(claimed, aa))}"
                  f" of {len(aa)}; 10% found in {ten.count('slower')} of {len(ten)}; 2% found in"
                  f" {two.count('slower')} of {len(two)}, no difference shown in"
                  f" {two.count('no difference shown')}, the opposite in {opposite}")
            sessions = [s for p in ("base", "copy") for s in files[p]]
            singles = [summary(program, s)["paired"][0] for s in sessions]
            truth = statistics.median(p["ratio"] for p in singles)  # each session's median
            holds = sum(p["machine"]["verdict"] == "cannot tell" or
                        p["machine"]["ci_low"] <= truth <= p["machine"]["ci_high"] for p in singles)
            said = [p["machine"]["verdict"] for p in singles]
            contradictions = said.count("slower") * said.count("faster")
            runs_hold = sum(p["ci_low"] <= truth <= p["ci_high"] for p in singles)
            runs_said = [p["verdict"] for p in singles]
            print(f"  Double/float, the median over all {len(singles)} sessions {truth:.4f}: one"
                  f" session's interval holds it in {holds} of {len(singles)} (the runs' own: "
                  f"{runs_hold}); contradicting pairs {contradictions} (the runs' own:"
                  f" {runs_said.count('slower') * runs_said.count('faster')})")
            tens = [summary(program, joined(sessions[k:k + 10], scratch))["paired"][0]["machine"]
                    for k in range(0, len(sessions) - 9, 10)]
            stated = sum(m["verdict"] in ("slower", "faster") for m in tens)
            held = sum(m["ci_low"] is not None and m["ci_low"] <= truth <= m["ci_high"] for m in tens)
            print(f"  Double/float of 10 sessions together: the direction stated in {stated} of"
                  f" {len(tens)}, the interval holding {truth:.4f} in {held}")


def recorded(root):
    """DIR from the rounds recorded on a noisy host: per condition, the aa sessions' a and again
    as base and copy, the p2 sessions' plus2, and the copy times 1.10 as plus10."""
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data",
                        "rounds-noisy-host.tsv.gz")
    sessions = {}
    with gzip.open(data, "rt") as f:
        next(f)
        for line in f:
            session, cond, noise, rnd, program, pos, single, dual = line.split()
            if cond not in ("aa", "p2"):
                continue
            name = {"a": "base", "again": "copy", "plus2": "plus2"}.get(program)
            if not name or (cond == "p2" and name == "base"):
                continue
            sessions.setdefault((noise, name, session), []).append(
                f"# round: {rnd} position: {pos}/2 cycles-per-tick: none\n"
                f"float\t{single}\nDouble\t{dual}\n")
    for (noise, name, session), lines in sessions.items():
        for program, factor in ((name, 1.0),) + (((("plus10", 1.10),) if name == "copy" else ())):
            where = os.path.join(root, noise, program)
            os.makedirs(where, exist_ok=True)
            with open(os.path.join(where, session.rsplit("-", 1)[1] + ".txt"), "w") as out:
                out.write(f"# run-id: {session}-{program}\n")
                for text in lines:
                    if factor != 1.0:
                        head, *runs = text.splitlines()
                        text = head + "\n" + "".join(
                            f"{label}\t{round(int(count) * factor)}\n"
                            for label, count in (run.split("\t") for run in runs))
                    out.write(text)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--recorded"]:
        recorded(sys.argv[3])
        figures(sys.argv[2], sys.argv[3])
    else:
        figures(sys.argv[1], sys.argv[2])
