#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""divbench-summary's figures on a fixed set of real files, held to those that an earlier version
gave, bit for bit: every number, verdict, test and unit of the JSON document, with the warnings'
and the rule's words left out, as their wording may change where no figure does. A change that
means to move a figure rewrites the fixture (--write) in the same commit, which shows the moves.

With --exact (the x86-64 build run natively with the project's own flags, as the fixture was
written), every number is held bit for bit; on another target, whose C library's log and exp may
round a last digit otherwise (32-bit x86's, AArch64's, Windows'), or with a user's flags, within
a relative 1e-12.

Usage: figures_test.py [--write] [--exact] [EMULATOR...] SUMMARY
"""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
FIXTURE = os.path.join(HERE, "figures_fixture.json")
WRITE = "--write" in sys.argv[1:]
COMMAND = [a for a in sys.argv[1:] if a not in ("--write", "--exact")]
EXACT = "--exact" in sys.argv[1:]

RUNS = ["docs/runs/gcc.txt", "docs/runs/clang.txt"]
SESSIONS = "tests/programs/recorded_sessions/"
CASES = {
    "one file": [RUNS[0]],
    "two files pooled": RUNS,
    "paired by round": ["--compare", *RUNS],
    "paired by round, the sign test": ["--compare", "--test=sign", *RUNS],
    "runs as independent samples": ["--compare", "--unpaired", *RUNS],
    "a histogram, a threshold and a clock given": ["--histogram", "--threshold=0.5",
                                                   "--cycles-per-tick=1.25", RUNS[1]],
    "one session": [SESSIONS + "quiet_03.txt"],
    "ten sessions in one file": [SESSIONS + "quiet_01_to_10.txt"],
    "one session a side": ["--compare", SESSIONS + "quiet_03.txt", SESSIONS + "quiet_04.txt"],
    "five sessions a side": ["--compare", SESSIONS + "quiet_11_to_15.txt",
                             SESSIONS + "quiet_16_to_20.txt"],
}
WORDS = ("label", "file", "base", "verdict", "test", "unit", "form", "bound")


def figures(value, path=""):
    """The document's figures: (path, value) of every number, boolean and null, and of the
    words that name a verdict, a test, a unit or what is compared."""
    if isinstance(value, dict):
        for key, inner in value.items():
            if key not in ("version", "rule", "warnings", "metadata"):
                yield from figures(inner, f"{path}.{key}")
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            yield from figures(inner, f"{path}[{i}]")
    elif not isinstance(value, str) or path.rsplit(".", 1)[-1] in WORDS:
        yield path, value


def document(args):
    result = subprocess.run([*COMMAND, "--format=json", *args], cwd=ROOT, capture_output=True)
    assert result.returncode == 0, result.stderr.decode()
    return dict(figures(json.loads(result.stdout)))


def same(kept, now):
    if EXACT or isinstance(kept, bool) or not isinstance(kept, (int, float)) or \
            not isinstance(now, (int, float)):
        return kept == now
    return abs(kept - now) <= 1e-12 * max(abs(kept), abs(now))


class Figures(unittest.TestCase):
    def test_every_figure_as_before(self):
        with open(FIXTURE, encoding="utf-8") as f:
            kept = json.load(f)
        self.assertEqual(sorted(kept), sorted(CASES))
        for name, args in CASES.items():
            with self.subTest(name):
                now = document(args)
                moved = {k: (kept[name].get(k, "absent"), v) for k, v in now.items()
                         if not same(kept[name].get(k, "absent"), v)}
                gone = [k for k in kept[name] if k not in now]
                self.assertEqual((moved, gone), ({}, []), f"{name}: (was, is) per figure")


if __name__ == "__main__":
    if WRITE:
        with open(FIXTURE, "w", encoding="utf-8") as out:
            json.dump({name: document(args) for name, args in CASES.items()}, out, indent=0,
                      sort_keys=True)
            out.write("\n")
    else:
        unittest.main(argv=sys.argv[:1], verbosity=2)
