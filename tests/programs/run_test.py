#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box tests of divbench-run, deterministic: the programs it runs are copies of a fake
divbench (fake_divbench.cpp) whose counts come from a script the test writes, and which note the
CPU and the order they ran in.

Usage: run_test.py LINE_END BUILD_TYPE RUNNER FAKE DIVBENCH
LINE_END is lf, or crlf on Windows (where the runner runs under Wine). BUILD_TYPE is the build's
CMAKE_BUILD_TYPE, which the build text of DIVBENCH, the project's own divbench, must name.
"""
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import wine_start
from processes import alive, children

WINDOWS = sys.argv[1] == "crlf"
BUILD_TYPE, RUNNER, FAKE, DIVBENCH = sys.argv[2:6]
WINE = ["env", f"WINEPREFIX={os.environ.get('DIVBENCH_WINEPREFIX', '')}", "WINEDEBUG=-all",
        "wine"] if WINDOWS else []
EXE = ".exe" if WINDOWS else ""


def started(command, output=None, **options):
    """subprocess.run of a program of the project, as text, started again where Wine failed
    the start (wine_start.run); the runner's first line comes before anything else, and OUTPUT
    is the directory a runner that did start may have made."""
    return wine_start.run(command, WINDOWS, output, capture_output=True, text=True, timeout=600,
                          **options)


class Scratch:
    """A directory with copies of the fake named as the test wishes, their shared state, and
    room for the runner's files."""

    def __init__(self, names, script=None, rules=(), counts=None, clock=None):
        """counts: per name, each own run's (float, Double); clock: the fake clock's figures,
        given to a copy of the runner that has the fake beside it as its divbench-clock."""
        self.directory = tempfile.TemporaryDirectory()
        self.root = self.directory.name
        self.state = os.path.join(self.root, "state")
        os.mkdir(self.state)
        self.programs = []
        for name in names:
            path = os.path.join(self.root, name + EXE)
            shutil.copy(FAKE, path)
            self.programs.append(path)
        if script is not None:
            self.write("script", "".join(f"{f} {d}\n" for f, d in script))
        if rules:
            self.write("rules", "".join(line + "\n" for line in rules))
        for name, pairs in (counts or {}).items():
            self.write(name, "".join(f"{f} {d}\n" for f, d in pairs))
        self.runner = RUNNER
        if clock is not None:
            os.mkdir(os.path.join(self.root, "bin"))
            self.runner = os.path.join(self.root, "bin", os.path.basename(RUNNER))
            shutil.copy(RUNNER, self.runner)
            shutil.copy(FAKE, os.path.join(self.root, "bin", "divbench-clock" + EXE))
            shutil.copy(FAKE, os.path.join(self.root, "bin", "divbench-costs" + EXE))
            self.write("clock", "".join(f"{r}\n" for r in clock))

    def write(self, name, text):
        with open(os.path.join(self.state, name), "w") as out:
            out.write(text)

    def log(self):
        """Each run: (name, cpu, position)."""
        path = os.path.join(self.state, "log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [(n, int(c), int(p)) for n, c, p in (line.split() for line in f)]

    def run(self, *arguments, output="out", programs=None, **options):
        """The runner's run with OUTPUT its directory. Where the test made the directory itself,
        a start that Wine failed is known by its silence alone: the runner never ends with
        status 1 and nothing said."""
        command = [*WINE, self.runner, "--wide", "-o", os.path.join(self.root, output), *arguments,
                   *(self.programs if programs is None else programs)]
        environment = dict(os.environ, DIVBENCH_FAKE_DIR=self.state)
        made = os.path.exists(os.path.join(self.root, output))
        return started(command, None if made else os.path.join(self.root, output),
                       env=environment, **options)

    def file(self, name, output="out"):
        with open(os.path.join(self.root, output, name + ".txt")) as f:
            return f.read()

    def close(self):
        self.directory.cleanup()


def rounds_of(text):
    """The round lines of a file: (round, position, of, cycles per tick)."""
    return [(int(k), int(p), int(m), r) for k, p, m, r in
            re.findall(r"^# round: (\d+) position: (\d+)/(\d+) cycles-per-tick: (\S+)$", text, re.M)]


def header(text):
    """The file's # key: value lines before its first round."""
    head = text.split("# round:", 1)[0]
    return dict(re.findall(r"^# ([\w-]+): (.*)$", head, re.M))


def counts(text, label):
    return [int(c) for c in re.findall(rf"^{label}\t(-?\d+)$", text, re.M)]


class Rounds(unittest.TestCase):
    def test_every_round_runs_every_program_once_in_the_seeded_order(self):
        scratch = Scratch(["a", "b", "c"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=12", "--warmup=2", "--seed=7", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        runs = scratch.log()
        self.assertEqual(len(runs), 14 * 3)
        orders = [tuple(n for n, _, _ in runs[3 * r:3 * r + 3]) for r in range(14)]
        for order in orders:
            self.assertEqual(sorted(order), ["a", "b", "c"])
        self.assertGreater(len(set(orders)), 2)  # shuffled afresh, not one order
        if WINDOWS:  # the checks of the machine have no source there, and say so once
            self.assertEqual(result.stderr.count("divbench-run: warning: on Windows the governor,"
                                                 " boost, hypervisor, clocksource, load, power,"
                                                 " SMT and steal checks have no source"), 1)
        files = {name: scratch.file(name) for name in "abc"}
        ids = {header(text)["run-id"] for text in files.values()}
        self.assertEqual(len(ids), 1)
        for name, text in files.items():
            seen = rounds_of(text)
            self.assertEqual([k for k, _, _, _ in seen], list(range(1, 13)))
            # each round's position is where that program ran in its round; warm-ups absent
            self.assertEqual([p for _, p, _, _ in seen],
                             [order.index(name) + 1 for order in orders[2:]])
            self.assertEqual({m for _, _, m, _ in seen}, {3})
            self.assertEqual(len(counts(text, "float")), 12)
            self.assertEqual(header(text)["seed"], "7")
            self.assertEqual(header(text)["name"], name)
            self.assertTrue(text.rstrip().splitlines()[-1].startswith("#"))
            self.assertIn("\n# ended: ", text)
            self.assertIn("\n# whole-rounds: 12\n", text)
        # The same seed gives the same orders; another gives others.
        again = Scratch(["a", "b", "c"])
        self.addCleanup(again.close)
        again.run("--runs=12", "--warmup=2", "--seed=7", "--no-clock")
        other = Scratch(["a", "b", "c"])
        self.addCleanup(other.close)
        other.run("--runs=12", "--warmup=2", "--seed=8", "--no-clock")
        self.assertEqual([n for n, _, _ in again.log()], [n for n, _, _ in runs])
        self.assertNotEqual([n for n, _, _ in other.log()], [n for n, _, _ in runs])

    @unittest.skipIf(not hasattr(os, "sched_getaffinity"), "no processor affinity here")
    def test_every_run_on_the_cpu_asked_for(self):
        allowed = sorted(os.sched_getaffinity(0))
        for cpu in {allowed[0], allowed[-1]}:
            with self.subTest(cpu=cpu):
                scratch = Scratch(["a", "b"])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=6", f"--cpu={cpu}", "--no-clock")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual({c for _, c, _ in scratch.log()}, {cpu})
                self.assertEqual(header(scratch.file("a"))["pinned-cpu"], str(cpu))
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=2", "--no-clock")
        self.assertEqual({c for _, c, _ in scratch.log()}, {allowed[-1]})
        self.assertIn(f"pinned to CPU {allowed[-1]} (the last CPU allowed; --cpu=K chooses)",
                      result.stderr)


def comparison_rows(stdout):
    return [line.split() for line in stdout.splitlines() if re.match(r"^(float|Double) +\S+\.txt +", line)]


class Verdicts(unittest.TestCase):
    # A drift shared by every program: each run's counts rise with its place in time.
    DRIFT = [(3_000_000 + 20_000 * k, 2_900_000 + 20_000 * k) for k in range(400)]

    def test_a_shared_drift_cancels_when_paired_by_round(self):
        scratch = Scratch(["first", "second"], script=self.DRIFT)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=30", "--warmup=0", "--seed=3", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = comparison_rows(result.stdout)
        self.assertEqual([r[2] for r in rows], ["by", "by"])  # "by round"
        self.assertTrue(all(" ".join(r).endswith("no difference shown") for r in rows), rows)
        # The same builds run as a shell loop would, every run of one before the other's, and
        # compared as independent samples: the drift reads as a difference.
        blocked = Scratch(["first", "second"], script=self.DRIFT)
        self.addCleanup(blocked.close)
        for i, program in enumerate(blocked.programs):
            done = blocked.run("--runs=30", "--warmup=0", "--no-clock", output=f"alone{i}",
                               programs=[program])
            self.assertEqual(done.returncode, 0, done.stderr)
        files = [os.path.join(blocked.root, f"alone{i}", n + ".txt") for i, n in enumerate(["first", "second"])]
        summary_program = os.path.join(os.path.dirname(RUNNER), "divbench-summary" + EXE)
        unpaired = started([*WINE, summary_program, "--wide", "--compare", "--unpaired", *files])
        self.assertEqual([" ".join(r).split()[-1] for r in comparison_rows(unpaired.stdout)],
                         ["slower", "slower"])
        self.assertRegex(unpaired.stdout, r"unit +test +base runs")
        # By default the two sessions are the units, one a side: no verdict, and how to get one.
        summary = started([*WINE, summary_program, "--wide", "--compare", *files])
        self.assertEqual([" ".join(r).split()[-2:] for r in comparison_rows(summary.stdout)],
                         [["cannot", "tell"]] * 2)
        self.assertIn("run the builds together in one divbench-run", summary.stdout)

    def test_a_program_ten_percent_slower_is_found_slower(self):
        scratch = Scratch(["base", "slow"], script=self.DRIFT, rules=["slow factor 1.1"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=20", "--warmup=1", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = comparison_rows(result.stdout)
        self.assertEqual([(r[0], r[-1]) for r in rows], [("float", "slower"), ("Double", "slower")])
        # the ratio: 1.1, and a step of the drift within a round either way
        self.assertTrue(all(1.09 < float(r[9]) < 1.11 for r in rows), rows)


class Interruption(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "Wine passes no console event to a program it runs")
    def test_a_signal_in_mid_round_keeps_the_whole_rounds(self):
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=number):
                # In round 4 (after 2 warm-ups), whichever program runs first signals the runner.
                rules = [f"{n} signal-at 6 {int(number)}" for n in "abc"]
                scratch = Scratch(["a", "b", "c"], rules=rules)
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=30", "--warmup=2", "--no-clock")
                self.assertEqual(result.returncode, status, result.stderr)
                runs = scratch.log()
                self.assertEqual(len(runs), 5 * 3 + 1)  # the current run ends, and no other
                for name in "abc":
                    text = scratch.file(name)
                    self.assertEqual([k for k, _, _, _ in rounds_of(text)], [1, 2, 3])
                    self.assertEqual(len(counts(text, "Double")), 3)
                    self.assertIn(f"\n# interrupted: signal {int(number)}\n", text)
                self.assertEqual(len(comparison_rows(result.stdout)), 4)  # the verdict on them
                self.assertIn("Double/float per run", result.stdout)
                self.assertIn("divbench-run: stopped by a signal after 3 whole rounds, kept in"
                              f" {scratch.root}/out; the verdict is on them\n", result.stderr)

    @unittest.skipIf(WINDOWS, "Wine passes no console event to a program it runs")
    def test_a_signal_before_any_whole_round(self):
        scratch = Scratch(["a"], rules=["a signal-at 1 2"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=5", "--warmup=1", "--no-clock")
        self.assertEqual((result.returncode, result.stdout), (130, ""))
        self.assertIn("divbench-run: stopped by a signal; no whole round was kept, so there is no"
                      " verdict and no file is left\n", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(scratch.root, "out")))


class Faults(unittest.TestCase):
    def test_a_failing_run_stops_the_rounds_and_keeps_the_whole_ones(self):
        killed = "was killed by signal 6" if not WINDOWS else "exited with status 3"
        cases = [  # rule for program b, the words of the fault
            ("b exit-at 4 3", "exited with status 3"),
            ("b kill-at 4", killed),
            ("b junk-at 4", 'printed something other than a divbench report: "hello\\n"' if not WINDOWS
             else 'printed something other than a divbench report: "hello\\x0d\\n"'),
            ("b stderr-at 4", 'wrote to standard error: "fake: something went wrong'),
            ("b sleep-at 4 30", "ran longer than 1.5 s and was killed"),
            # A report cut after one line, and a whole one followed by a failure, are no runs.
            ("b half-at 4", 'printed something other than a divbench report: "float\\x093500000' +
             ('\\x0d\\n"' if WINDOWS else '\\n"')),
            ("b fail-after-at 4 3", "exited with status 3"),
            ("b kill-after-at 4", killed),
        ]
        for rule, words in cases:
            with self.subTest(rule):
                scratch = Scratch(["a", "b"], rules=[rule])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=10", "--warmup=1", "--no-clock", "--timeout=1.5")
                self.assertEqual(result.returncode, 1, result.stderr)
                b = scratch.programs[1]
                self.assertIn(f"divbench-run: round 3: b ({b}) {words}", result.stderr)
                out = os.path.join(scratch.root, "out")
                self.assertIn(f"divbench-run: stopped by the fault after 2 whole rounds, kept in"
                              f" {out}; the verdict is on them\n", result.stderr)
                for name in "ab":  # rounds 1 and 2 whole, round 3 not written
                    text = scratch.file(name)
                    self.assertEqual([k for k, _, _, _ in rounds_of(text)], [1, 2])
                    self.assertIn("\n# fault: round 3: b", text)
                # the verdict on them, on stdout and in its file
                self.assertEqual([(r[0], r[2]) for r in comparison_rows(result.stdout)],
                                 [("float", "by"), ("Double", "by")])
                with open(os.path.join(out, "summary.txt")) as kept:
                    self.assertTrue(kept.read().startswith(result.stdout))

    def test_a_fault_in_round_1_leaves_nothing(self):
        scratch = Scratch(["a", "b"], rules=["b exit-at 2 3"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=10", "--warmup=1", "--no-clock")
        self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
        self.assertIn("divbench-run: round 1: b", result.stderr)
        self.assertIn("divbench-run: stopped; no whole round was kept, so there is no verdict and"
                      " no file is left\n", result.stderr)
        self.assertNotIn("whole rounds before", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(scratch.root, "out")))
        # A directory that was there before stays, emptied of what the run made.
        again = Scratch(["a", "b"], rules=["b exit-at 1 3"])
        self.addCleanup(again.close)
        os.mkdir(os.path.join(again.root, "mine"))
        result = again.run("--runs=10", "--warmup=0", "--no-clock", output="mine")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(os.listdir(os.path.join(again.root, "mine")), [])

    @unittest.skipIf(WINDOWS, "no file size limit to set under Wine")
    def test_a_write_that_fails_cuts_the_files_back_to_the_last_whole_round(self):
        def deep(scratch):
            """The programs, far down a long path, which each file's header names: so that the
            limit that cuts the files off after 5 rounds leaves room for the verdict's file."""
            where = os.path.join(scratch.root, *(["d" * 200] * 8))
            os.makedirs(where)
            paths = [os.path.join(where, n) for n in "ab"]
            for path in paths:
                shutil.copy(FAKE, path)
            return paths

        noisy = {name: [(3_500_000 + 7919 * k % 1000, 3_400_000 + 104729 * k % 1000)
                        for k in range(40)] for name in "ab"}
        whole = Scratch([], counts=noisy)
        self.addCleanup(whole.close)
        # No divider: whether divbench-costs measured one, in one run and not the other,
        # would change a header's length by two rounds.
        done = whole.run("--runs=8", "--warmup=0", "--no-clock", "--no-costs", "--name=a",
                         "--name=b", programs=deep(whole))
        self.assertEqual(done.returncode, 0, done.stderr)
        text = whole.file("a")
        header = len(text.split("# round:", 1)[0].encode())
        round_size = len(text.encode()[header:].split(b"# ended:", 1)[0]) // 8
        scratch = Scratch([], counts=noisy)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=8", "--warmup=0", "--no-clock", "--no-costs", "--name=a",
                             "--name=b", programs=deep(scratch),
                             preexec_fn=size_limited(header + round_size * 5 + round_size // 2),
                             restore_signals=False)
        self.assertEqual(result.returncode, 1, result.stderr)
        # The limit falls in round 6, give or take what the machine's checks add to a header
        # (a load warning is as long as two rounds).
        failed = re.search(r"divbench-run: round (\d+): cannot write .*/out/[ab]\.txt: File too large\n",
                           result.stderr)
        self.assertTrue(failed, result.stderr)
        kept = int(failed.group(1)) - 1
        self.assertTrue(3 <= kept <= 7, kept)
        self.assertIn(f"stopped by the fault after {kept} whole rounds", result.stderr)
        for name in "ab":
            text = scratch.file(name)
            self.assertEqual([k for k, _, _, _ in rounds_of(text)], list(range(1, kept + 1)))
            self.assertTrue(re.search(r"\nDouble\t\d+\n\Z", text), text[-80:])  # no end lines fit
        self.assertEqual(len(comparison_rows(result.stdout)), 2)  # the verdict on the rounds kept
        self.assertIn("divbench-run: warning: cannot write the end lines of", result.stderr)

    @unittest.skipIf(WINDOWS, "no file size limit to set under Wine")
    def test_a_verdicts_file_that_cannot_be_written_is_not_listed(self):
        # A size limit just above the table, which the verdict's file holds with the warnings
        # after it, fails that file alone; one of twice a file of two rounds fails the page as
        # the runner holds it, many times as long, and the page on standard output is cut short.
        for form, name in (("table", "summary.txt"), ("html", "summary.html")):
            with self.subTest(form):
                scratch = Scratch(["a", "b"])
                self.addCleanup(scratch.close)
                options = ("--runs=2", "--warmup=0", "--no-clock", "--no-costs", f"--format={form}")
                probe = scratch.run(*options, output="one")
                self.assertEqual(probe.returncode, 0, probe.stderr)
                files = max(os.path.getsize(os.path.join(scratch.root, "one", n))
                            for n in ("a.txt", "b.txt"))
                limit = len(probe.stdout.encode()) + 16 if form == "table" else 2 * files
                self.assertLess(files, limit)
                self.assertLess(limit, os.path.getsize(os.path.join(scratch.root, "one", name)))
                result = scratch.run(*options, output="two", preexec_fn=size_limited(limit),
                                     restore_signals=False)
                out = os.path.join(scratch.root, "two")
                self.assertEqual(result.returncode, 1, result.stderr)
                alone = ", and the verdict is on standard output alone" if form == "table" else ""
                self.assertIn(f"divbench-run: cannot write {out}/{name}: File too large; it is"
                              f" removed{alone}\n", result.stderr)
                self.assertIn(f"divbench-run: the runs are in {out} (a.txt, b.txt)\n",
                              result.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["a.txt", "b.txt"])
                for program in "ab":  # the programs' files whole
                    self.assertIn("\n# whole-rounds: 2\n", scratch.file(program, output="two"))
                whole = probe.stdout.replace(os.path.join(scratch.root, "one"), out)
                if form == "table":
                    self.assertEqual(result.stdout, whole)
                else:
                    self.assertIn("divbench-run: cannot write the summary: File too large\n",
                                  result.stderr)
                    self.assertTrue(result.stdout.startswith("<!DOCTYPE html>"), result.stdout[:80])
                    self.assertNotIn("</html>", result.stdout)  # cut short where the limit fell

    @unittest.skipIf(WINDOWS, "no process groups under Wine")
    def test_nothing_a_run_starts_outlives_it(self):
        # What the fake started, by its pids: nothing else of the machine is looked at.
        cases = [(["a spawn-at 1 4321.25", "a sleep-at 1 30"], 1),  # killed for the time
                 (["a spawn-at 1 4321.5"], 0),  # ends, its child still running
                 (["a escape-at 1 4321.5"], 0)]  # its child out of the run's process group
        for rules, status in cases:
            with self.subTest(rules):
                scratch = Scratch(["a"], rules=rules)
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=1", "--warmup=0", "--no-clock", "--timeout=5")
                self.assertEqual(result.returncode, status, result.stderr)
                with open(os.path.join(scratch.state, "spawned")) as f:
                    spawned = [int(p) for p in f.read().split()]
                self.assertEqual(len(spawned), 1)
                self.assertEqual(alive(spawned), [])
                if status == 0:
                    self.assertIn("float", result.stdout)

    def test_bad_programs_and_directories(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        text_file = os.path.join(scratch.root, "notes.txt")
        with open(text_file, "w") as out:
            out.write("not a program\n")
        missing = os.path.join(scratch.root, "missing")
        cases = [  # the PROGRAM, why it cannot run (the system's words for a missing file)
            (missing, "No such file or directory" if not WINDOWS else r".+"),
            (scratch.root, "it is a directory"),
        ]
        if not WINDOWS:  # a file is runnable on Windows by its name
            cases.append((text_file, "it is not executable: Permission denied"))
        for program, why in cases:
            with self.subTest(program):
                result = scratch.run("--no-clock", programs=[program])
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertRegex(result.stderr, f"^divbench-run: cannot run PROGRAM '{re.escape(program)}':"
                                                f" {why}\nTry 'divbench-run --help'.\n$")
        # A directory that cannot be made: its parent is a file.
        result = scratch.run("--no-clock", output="notes.txt/runs")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^divbench-run: cannot make the directory .*notes.txt.runs: ")
        self.assertEqual(scratch.log(), [])

    def test_an_existing_file_is_never_overwritten(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        os.mkdir(os.path.join(scratch.root, "out"))
        with open(os.path.join(scratch.root, "out", "a.txt"), "w") as out:
            out.write("kept\n")
        result = scratch.run("--no-clock", "--runs=2")
        self.assertEqual(result.returncode, 1)
        self.assertIn("a.txt: File exists (an existing file is never overwritten)", result.stderr)
        self.assertEqual(scratch.file("a"), "kept\n")
        self.assertEqual(scratch.log(), [])
        # The verdict's file is claimed before round 1 too, and nothing the run made is left.
        for form, name in (("table", "summary.txt"), ("json", "summary.json"), ("html", "summary.html")):
            with self.subTest(name):
                both = Scratch(["a", "b"])
                self.addCleanup(both.close)
                os.mkdir(os.path.join(both.root, "out"))
                with open(os.path.join(both.root, "out", name), "w") as out:
                    out.write("kept\n")
                result = both.run("--no-clock", "--runs=2", f"--format={form}")
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertIn(f"{name}: File exists (an existing file is never overwritten)",
                              result.stderr)
                self.assertEqual(both.log(), [])
                self.assertEqual(os.listdir(os.path.join(both.root, "out")), [name])

    def test_usage_errors(self):
        scratch = Scratch(["a", "b"])
        self.addCleanup(scratch.close)
        cases = [
            (["--runs=0"], "invalid --runs '0'; use a whole number from 1 to 1000000"),
            (["--runs=abc"], "invalid --runs 'abc'; use a whole number from 1 to 1000000"),
            (["--runs=1000000000"], "invalid --runs '1000000000'; use a whole number from 1 to 1000000"),
            (["--warmup=-1"], "invalid --warmup '-1'; use a whole number from 0 to 1000000"),
            (["--precision=0.01", "--max-runs=1000001"],
             "invalid --max-runs '1000001'; use a whole number from 1 to 1000000"),
            (["--max-runs=5"], "--max-runs bounds --precision or --max-time; give one of them too,"
                               " or --runs alone"),
            (["--max-runs=5", "--runs=5", "--max-time=1"],
             "--max-runs and --runs exclude each other; --max-runs bounds --precision or --max-time"),
            *[([f"--max-time={t}"], f"invalid --max-time '{t}'; use seconds above 0 and at most"
                                    " 2592000 (720h), such as 60, 1.5, 90s, 10m or 1h")
              for t in ("0", "1d", "721h", "2592001", "5 s", "-1m", "m")],
            (["--precision=1e-300"], "invalid precision '1e-300'; use a decimal above 0 and at most 1,"
                                     " such as 0.01"),
            (["--precision=1.5"], "invalid precision '1.5'; use a decimal above 0 and at most 1,"
                                  " such as 0.01"),
            *[([f"--timeout={t}"], f"invalid timeout '{t}'; use seconds above 0 and at most 86400"
                                   " (24h), such as 60, 1.5, 90s, 10m or 1h")
              for t in ("86401", "24.1h", "1441m", "0", "0s", "1e3")],
            (["--threshold=100"], "invalid threshold '100'; use a percentage from 0 and below 100,"
                                  " such as 1 or 0.5"),
            (["--cpu=99999"], "invalid CPU '99999'; use a CPU's number, from 0 to 4095"),
            (["--seed=x"], "invalid seed 'x'; use a whole number from 0 to 999999999999999999"),
            *[([f"--name={n}", "--name=b", *more], f"the name '{n}' is kept for the verdict's file in"
                " DIR (summary.txt, summary.json or summary.html); give the PROGRAM another with --name")
              for n, more in (("summary", []), ("Summary", ["--format=json"]))],
            (["--name=one"], "--name given 1 times for 2 PROGRAMs; name every PROGRAM or none"),
            (["--name=x", "--name=x"], "the name 'x' is given to two PROGRAMs"),
            (["--name=a/b", "--name=c"], "invalid name 'a/b'; a name is a file's name, without '/'"
                                         " or control characters"),
            (["--precision=0.01", "--runs=5"], "--precision and --runs exclude each other;"
                                               " --max-runs bounds --precision"),
            (["--precision=0"], "invalid precision '0'; use a decimal above 0 and at most 1, such as 0.01"),
            (["--format=yaml"], "invalid format 'yaml'; use table, json or html"),
            (["-x"], "unknown option '-x'"),
            (["--runz=3"], "unknown option '--runz=3'"),
            (["--no-clock=1"], "option '--no-clock' takes no value"),
            (["--cpu=4095"], "CPU 4095 is not one this process may use"),
            *[([f"--sessions={k}"], f"invalid --sessions '{k}'; use a whole number from 1 to 10000")
              for k in ("0", "-1", "x", "10001", "2.5")],
            *[([f"--pause={t}"], f"invalid --pause '{t}'; use seconds from 0 to 86400 (24h),"
                                 " such as 20, 0.5, 90s, 10m or 1h")
              for t in ("-1", "1d", "24.1h", "x", "", "5 s", "1e3")],
            (["--sessions=2", "--precision=0.01"], "--precision and --sessions exclude each other;"
                                                   " give each session --runs or --max-time"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                result = scratch.run(*arguments)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"divbench-run: {message}\nTry 'divbench-run --help'.\n")
        self.assertEqual(scratch.log(), [])

    def test_help_and_version(self):
        helped = started([*WINE, RUNNER, "--help"])
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertTrue(helped.stdout.startswith("usage: divbench-run [OPTION]... [PROGRAM]...\n"))
        self.assertEqual([line for line in helped.stdout.splitlines() if len(line) > 80], [])
        for option in ("--name=NAME", "--runs=N", "(default: 300)", "--warmup=W", "(default: 2)",
                       "--precision=P", "--max-runs=N", "(default: 1000 with --precision",
                       "--max-time=T", "--seed=S", "--cpu=K", "--no-clock", "--timeout=T",
                       "(default: 60)", "--output=DIR", "--format", "--threshold", "130",
                       "--sessions=K", "(default: 1)", "--pause=T", "(default: 20)"):
            self.assertIn(option, helped.stdout)
        version = started([*WINE, RUNNER, "--version"])
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        self.assertRegex(version.stdout, r"^divbench-run \d+\.\d+\.\d+\nCopyright \(c\) 2026")


def on_a_terminal(scratch, *arguments):
    """What the runner writes on stderr when stderr is a pseudo-terminal."""
    reader, writer = pty.openpty()
    process = subprocess.Popen([RUNNER, *arguments], stdout=subprocess.DEVNULL, stderr=writer,
                               env=dict(os.environ, DIVBENCH_FAKE_DIR=scratch.state))
    os.close(writer)
    seen = b""
    while True:
        try:
            chunk = os.read(reader, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    process.wait(timeout=60)
    os.close(reader)
    return seen


class Progress(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a Unix one")
    def test_progress_on_a_terminal_and_not_in_a_pipe(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        seen = on_a_terminal(scratch, "-o", os.path.join(scratch.root, "tty"), "--runs=3",
                             "--warmup=0", "--no-clock", scratch.programs[0])
        self.assertRegex(seen.decode(), r"\rdivbench-run: round 1 of 3, 0:00 so far, \? left\x1b\[K")
        self.assertRegex(seen.decode(), r"\rdivbench-run: round 3 of 3, \d+:\d\d so far, about \d+:\d\d left")
        self.assertIn("\r\x1b[K", seen.decode())
        timed = on_a_terminal(scratch, "-o", os.path.join(scratch.root, "timed"), "--max-time=2m",
                              "--max-runs=3", "--warmup=0", "--no-clock", scratch.programs[0])
        self.assertRegex(timed.decode(), r"\rdivbench-run: round 1, 0:00 so far, 2:00 left\x1b\[K")
        # --max-runs ends it sooner than the budget: the time left is the runs' estimate
        self.assertRegex(timed.decode(), r"\rdivbench-run: round 3, 0:00 so far, 0:0\d left")
        piped = scratch.run("--runs=3", "--no-clock", output="pipe")
        self.assertNotIn("\r", piped.stderr)
        self.assertNotIn("round 1 of", piped.stderr)


class Sessions(unittest.TestCase):
    """--sessions: sessions one after another in the same files, each a whole block as a file of
    one session is, with its own run-id and seed, and the pause between them."""

    OPTIONS = ("--no-clock", "--no-costs")

    @staticmethod
    def blocks(text):
        """A file's sessions: its text split before each "# divbench-run:" line."""
        return [b for b in re.split(r"(?m)^(?=# divbench-run: )", text) if b]

    def test_each_session_is_a_whole_block_with_its_own_run_id_and_seed(self):
        scratch = Scratch(["a", "b", "c"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=6", "--warmup=1", "--seed=5", "--sessions=3", "--pause=0",
                             *self.OPTIONS)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(scratch.log()), 3 * 7 * 3)  # every session's warm-up round too
        blocks = {name: self.blocks(scratch.file(name)) for name in "abc"}
        for name, found in blocks.items():
            self.assertEqual(len(found), 3)
            for i, block in enumerate(found, 1):
                head = header(block)
                self.assertEqual((head["session"], head["name"]), (f"{i} of 3", name))
                for key in ("run-id", "started", "seed", "program", "build", "pinned-cpu",
                            "rounds", "stop-rounds"):
                    self.assertIn(key, head)
                self.assertEqual(head["rounds"], "6 rounds after 1 warm-up rounds")
                self.assertEqual([k for k, _, _, _ in rounds_of(block)], list(range(1, 7)))
                self.assertEqual(len(counts(block, "Double")), 6)
                self.assertIn("\n# whole-rounds: 6\n# stopped: rounds\n", block)
                self.assertTrue(block.rstrip().splitlines()[-1].startswith("#"))
        ids = [[header(b)["run-id"] for b in blocks[name]] for name in "abc"]
        self.assertEqual(ids[0], ids[1])  # a session's files share its run-id
        self.assertEqual(ids[0], ids[2])
        self.assertEqual(len(set(ids[0])), 3)
        seeds = [header(b)["seed"] for b in blocks["a"]]
        self.assertEqual(seeds[0], "5")
        self.assertEqual(len(set(seeds)), 3)
        self.assertEqual([header(b)["seed"] for b in blocks["c"]], seeds)
        # Each session ran in the order of the seed its header records: one session of that seed
        # gives its positions.
        for i in (1, 2):
            one = Scratch(["a", "b", "c"])
            self.addCleanup(one.close)
            done = one.run("--runs=6", "--warmup=1", f"--seed={seeds[i]}", *self.OPTIONS)
            self.assertEqual(done.returncode, 0, done.stderr)
            for name in "abc":
                self.assertEqual(rounds_of(one.file(name)), rounds_of(blocks[name][i]))
        self.assertNotEqual(rounds_of(blocks["a"][1]), rounds_of(blocks["a"][2]))
        # One --seed gives the same sessions again.
        again = Scratch(["a", "b", "c"])
        self.addCleanup(again.close)
        again.run("--runs=6", "--warmup=1", "--seed=5", "--sessions=3", "--pause=0", *self.OPTIONS)
        self.assertEqual([header(b)["seed"] for b in self.blocks(again.file("a"))], seeds)
        # A single session's file has no session line; the verdict reads the three sessions.
        self.assertNotIn("# session:", one.file("a"))
        self.assertIn("sessions: 3;", result.stdout)

    def test_the_divider_once_and_in_every_sessions_header(self):
        scratch = Scratch(["a"], clock=["1.2500", "1.2600", "1.2700", "1.2800"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=2", "--warmup=0", "--sessions=2", "--pause=0")
        self.assertEqual(result.returncode, 0, result.stderr)
        ran = [n for n, _, _ in scratch.log()]
        self.assertEqual(ran[0], "divbench-costs")  # before the first session
        self.assertEqual(ran.count("divbench-costs"), 1)
        self.assertEqual(ran.count("divbench-clock"), 4)  # once a round, in every session
        found = self.blocks(scratch.file("a"))
        self.assertEqual([header(b)["divider"] for b in found], ["divsd 4.0000"] * 2)
        # divbench-clock --serve starts afresh with each session: nothing runs in the pause.
        self.assertEqual([[r for _, _, _, r in rounds_of(b)] for b in found],
                         [["1.2500", "1.2600"], ["1.2500", "1.2600"]])

    def test_the_pause_comes_between_the_sessions(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        began = time.monotonic()
        result = scratch.run("--runs=1", "--warmup=0", "--sessions=3", "--pause=0.4s",
                             *self.OPTIONS)
        elapsed = time.monotonic() - began
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreaterEqual(elapsed, 0.8)  # two pauses; other work only adds to it
        self.assertEqual(len(self.blocks(scratch.file("a"))), 3)
        self.assertIn("1 PROGRAM, 1 rounds after 0 warm-up rounds, in each of 3 sessions with a"
                      " pause of 0.4 s between them, pinned to CPU", result.stderr)

    @unittest.skipIf(WINDOWS, "Wine passes no console event to a program it runs")
    def test_a_signal_keeps_the_whole_sessions(self):
        # Both programs signal at their K-th run, three rounds a session: the first run of
        # session 2 leaves it no whole round, and the third round's first run leaves it two.
        for at, kept in ((4, [3]), (6, [3, 2])):
            with self.subTest(at=at):
                scratch = Scratch(["a", "b"], rules=[f"{n} signal-at {at} 2" for n in "ab"])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=3", "--warmup=0", "--sessions=3", "--pause=0",
                                     *self.OPTIONS)
                self.assertEqual(result.returncode, 130, result.stderr)
                for name in "ab":
                    found = self.blocks(scratch.file(name))
                    self.assertEqual([len(rounds_of(b)) for b in found], kept)
                    self.assertIn(f"\n# whole-rounds: {kept[-1]}\n", found[-1])
                    self.assertEqual("\n# interrupted: signal 2\n" in found[-1], len(kept) > 1)
                self.assertIn(f"divbench-run: stopped by a signal after {len(kept)} session"
                              f"{'s' if len(kept) > 1 else ''}, {sum(kept)} whole rounds, kept in",
                              result.stderr)
                self.assertEqual(len(comparison_rows(result.stdout)), 2)  # the verdict on them
        # A signal in the pause: the runner ends at once, with the sessions before it whole.
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=number):
                scratch = Scratch(["a", "b"])
                self.addCleanup(scratch.close)
                out = os.path.join(scratch.root, "out")
                runner = subprocess.Popen([RUNNER, "--wide", "-o", out, "--runs=3", "--warmup=0",
                                           "--sessions=3", "--pause=30", *self.OPTIONS,
                                           *scratch.programs],
                                          env=dict(os.environ, DIVBENCH_FAKE_DIR=scratch.state),
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(400):  # the pause begins once session 1's end lines are written
                    b = os.path.join(out, "b.txt")
                    if os.path.exists(b) and "# ended:" in scratch.file("b"):
                        break
                    time.sleep(0.025)
                runner.send_signal(number)
                began = time.monotonic()
                said, err = runner.communicate(timeout=20)
                self.assertLess(time.monotonic() - began, 10)  # not the 30 s pause
                self.assertEqual(runner.returncode, status, err)
                self.assertEqual(len(scratch.log()), 6)
                for name in "ab":
                    found = self.blocks(scratch.file(name))
                    self.assertEqual(len(found), 1)
                    self.assertIn("\n# whole-rounds: 3\n# stopped: rounds\n", found[0])
                self.assertIn("divbench-run: stopped by a signal after 1 session, 3 whole rounds,"
                              f" kept in {out}; the verdict is on them\n", err)
                self.assertEqual(len(comparison_rows(said)), 2)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a Unix one")
    def test_the_progress_line_names_the_session_and_the_pause_left(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        seen = on_a_terminal(scratch, "-o", os.path.join(scratch.root, "tty"), "--runs=2",
                             "--warmup=0", "--sessions=2", "--pause=1.5", *self.OPTIONS,
                             scratch.programs[0]).decode()
        self.assertRegex(seen, r"\rdivbench-run: session 1 of 2, round 1 of 2, 0:00 so far")
        self.assertRegex(seen, r"\rdivbench-run: pause before session 2 of 2, 0:02 left\x1b\[K")
        self.assertRegex(seen, r"\rdivbench-run: pause before session 2 of 2, 0:01 left\x1b\[K")
        self.assertRegex(seen, r"\rdivbench-run: session 2 of 2, round 2 of 2, ")
        self.assertNotIn("session 3", seen)  # no pause after the last session


class Identity(unittest.TestCase):
    def test_the_build_text_is_read_from_the_executable(self):
        scratch = Scratch([])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=1", "--warmup=0", "--no-clock", programs=[DIVBENCH])
        self.assertEqual(result.returncode, 0, result.stderr)
        name = header(scratch.file("divbench"))["build"]
        self.assertRegex(name, rf"^divbench \d+\.\d+\.\d+; (GNU|Clang) [\d.]+; {BUILD_TYPE};"
                               r" compile: .*; link:")
        debug_warning = "divbench is a Debug build: its timings mean nothing"
        if BUILD_TYPE == "Debug":
            self.assertIn(debug_warning, result.stderr)
        else:
            self.assertNotIn(debug_warning, result.stderr)
        fake = Scratch(["handmade"])
        self.addCleanup(fake.close)
        result = fake.run("--runs=1", "--warmup=0", "--no-clock")
        self.assertEqual(header(fake.file("handmade"))["build"], "unknown")
        self.assertIn("divbench-run: warning: handmade is of build unknown: it was not built by this"
                      " project's CMake", result.stderr)

    def test_names_are_the_shortest_ends_of_the_paths(self):
        scratch = Scratch([])
        self.addCleanup(scratch.close)
        paths = []
        for where in ("gcc/release", "clang/release"):
            os.makedirs(os.path.join(scratch.root, where))
            paths.append(os.path.join(scratch.root, where, "fake" + EXE))
            shutil.copy(FAKE, paths[-1])
        cases = [
            (paths, [], ["gcc-release-fake", "clang-release-fake"]),
            ([paths[0], paths[0]], [], ["fake-1", "fake-2"]),
            (paths, ["--name=one", "--name=two"], ["one", "two"]),
        ]
        for i, (programs, options, names) in enumerate(cases):
            with self.subTest(names):
                result = scratch.run("--runs=1", "--warmup=0", "--no-clock", "--no-costs",
                                     *options, output=f"names{i}", programs=programs)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(os.path.join(scratch.root, f"names{i}"))),
                                 sorted([n + ".txt" for n in names] + ["summary.txt"]))


class Outputs(unittest.TestCase):
    def test_precision_stops_the_rounds_once_the_intervals_are_narrow(self):
        steady = Scratch(["a", "b"])
        self.addCleanup(steady.close)
        result = steady.run("--precision=0.01", "--warmup=0", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("\n# whole-rounds: 6\n", steady.file("a"))  # the fewest that give intervals
        self.assertNotIn("precision was not reached", result.stderr)
        # Stopped short by --max-runs: it says so, and by how much, in the verdict's file too.
        noisy = [(3_500_000 + (k * 7919 % 400) * 1000, 3_400_000 + (k * 104729 % 400) * 1000)
                 for k in range(400)]
        wide = Scratch(["a", "b"], script=noisy)
        self.addCleanup(wide.close)
        result = wide.run("--precision=0.001", "--max-runs=15", "--warmup=0", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("\n# whole-rounds: 15\n", wide.file("a"))
        self.assertRegex(result.stderr, r"divbench-run: warning: the precision was not reached: after"
                                        r" 15 rounds \(--max-runs\) the widest interval, of .+, is"
                                        r" within \+-\d+(\.\d+)?%, not \+-0\.1%\n")
        with open(os.path.join(wide.root, "out", "summary.txt")) as kept:
            self.assertIn("the precision was not reached", kept.read())

    def test_json_and_html_as_the_summary_writes_them_kept_in_the_directory(self):
        for form in ("json", "html"):
            with self.subTest(form):
                scratch = Scratch(["a", "b"])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=7", "--no-clock", f"--format={form}")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(scratch.root, "out", "summary." + form)) as kept:
                    self.assertEqual(kept.read(), result.stdout)
                if form == "json":
                    document = json.loads(result.stdout)
                    self.assertEqual([c["paired"] for c in document["compare"]], [True, True])
                    self.assertEqual(document["inputs"][0]["metadata"]["name"], "a")
                else:
                    self.assertTrue(result.stdout.startswith("<!DOCTYPE html>"))

    def test_the_clock_beside_the_runner_gives_each_round_its_figure(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=6", "--warmup=0")
        self.assertEqual(result.returncode, 0, result.stderr)
        figures = [r for _, _, _, r in rounds_of(scratch.file("a"))]
        self.assertEqual(len(figures), 6)
        for figure in figures:
            self.assertRegex(figure, r"^\d+\.\d{4}$")
        self.assertRegex(result.stdout, r"\ncycles per tick: (\d+\.\d{4}, the median of \d rounds'"
                                        r" figures|not measured)")

    def test_each_round_has_its_own_clock_figure_and_low_ones_are_left_out(self):
        # Warm-up rounds take the first two figures; then one a round, none alike, two of them
        # read low as an interrupted chain does.
        figures = ["9.9999", "9.9998", "1.3010", "1.2990", "0.6157", "1.3050", "1.3000", "0.2600",
                   "1.3020", "1.3100"]
        scratch = Scratch(["a", "b"], clock=figures)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=8", "--warmup=2", "--format=json")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in "ab":
            self.assertEqual([r for _, _, _, r in rounds_of(scratch.file(name))], figures[2:])
        clock = [run for run in scratch.log() if run[0] == "divbench-clock"]
        self.assertEqual(len(clock), 10)  # one request a round, warm-up rounds too
        with open(os.path.join(scratch.state, "clock-arguments")) as noted:
            self.assertEqual(noted.read(), "--serve\n")
        self.assertEqual({cpu for _, cpu, _ in scratch.log()}, {scratch_cpu(result)})
        document = json.loads(result.stdout)
        cycles = document["paired"][0]["cycles_per_tick"]
        self.assertAlmostEqual(cycles.pop("figure"), 1.3015, places=12)  # of the six sound ones
        self.assertEqual(cycles, {"given": False, "rounds": 6, "low": 1.299, "high": 1.31,
                                  "read_low": 2})
        self.assertTrue(any(w.startswith("2 of 8 rounds' clock figures read low (0.2600 to below"
                                         " 1.2625, against 1.3015 for the densest of them) and are"
                                         " left out of the cycles per tick: ")
                            for w in document["warnings"]), document["warnings"])
        self.assertFalse(any("sound figures vary" in w for w in document["warnings"]))
        # Fewer than five sound figures: not measured, and why.
        few = Scratch(["a"], clock=["1.3000", "1.3001", "1.3002", "0.5000", "1.3003", "0.4000"])
        self.addCleanup(few.close)
        result = few.run("--runs=6", "--warmup=0")
        self.assertIn("cycles per tick: not measured: 4 sound figures of the rounds', 5 are needed"
                      " (2 of 6 rounds' figures read low and are left out)", result.stdout)
        self.assertIn("  n/a\n", result.stdout)

    def test_a_time_budget_stops_after_the_round_that_passes_it(self):
        # b's second run takes 1.2 s, so the second round passes 1 s whatever else it takes; the
        # first has no sleep, so that however slow the starts are (Wine's, on a loaded machine,
        # took half a second) it does not.
        slow = ["b sleep-at 2 1.2"]
        cases = [  # options, rounds kept, why it stopped, the header's stop lines
            (["--max-time=1s"], 2, "max-time", {"stop-rounds": "1000000 at most", "stop-max-time": "1 s"}),
            (["--max-time=0.02h", "--runs=2"], 2, "rounds", {"stop-rounds": "2", "stop-max-time": "72 s"}),
            (["--max-time=1m", "--max-runs=3"], 3, "max-runs", {"stop-rounds": "3 at most"}),
            (["--max-time=1", "--precision=0.0001"], 2, "max-time", {"stop-precision": "0.0001"}),
            (["--runs=3"], 3, "rounds", {"stop-rounds": "3"}),
        ]
        for options, kept, why, stop in cases:
            with self.subTest(options):
                scratch = Scratch(["a", "b"], rules=slow)
                self.addCleanup(scratch.close)
                result = scratch.run("--warmup=0", "--no-clock", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                text = scratch.file("a")
                self.assertEqual(len(rounds_of(text)), kept)
                self.assertIn(f"\n# stopped: {why}\n", text)
                self.assertEqual({k: header(text).get(k) for k in stop}, stop)
                if "--precision=0.0001" in options:
                    self.assertIn("the precision was not reached: 2 rounds give no interval; 6 are"
                                  " needed", result.stderr)
        # The precision reached says so in the end lines too.
        steady = Scratch(["a", "b"])
        self.addCleanup(steady.close)
        steady.run("--precision=0.01", "--warmup=0", "--no-clock")
        self.assertIn("\n# stopped: precision\n", steady.file("a"))
        self.assertEqual(header(steady.file("a"))["stop-rounds"], "1000 at most")

    def test_the_first_line_is_one_sentence(self):
        cases = [
            (["a"], ["--runs=3", "--warmup=1", "--cpu=0"],
             "1 PROGRAM, 3 rounds after 1 warm-up round, pinned to CPU 0; files in {out}"),
            (["a", "b"], ["--precision=0.02", "--max-runs=40", "--warmup=0", "--cpu=0"],
             "2 PROGRAMs, rounds until every interval is within +-2%, at most 40, after 0 warm-up"
             " rounds, pinned to CPU 0; files in {out}"),
        ]
        if not hasattr(os, "sched_getaffinity") or 0 not in os.sched_getaffinity(0):
            self.skipTest("CPU 0 is not allowed here")
        for names, options, line in cases:
            with self.subTest(names=names):
                scratch = Scratch(names)
                self.addCleanup(scratch.close)
                result = scratch.run("--no-clock", *options)
                self.assertEqual(result.returncode, 0, result.stderr)
                out = os.path.join(scratch.root, "out")
                self.assertEqual(result.stderr.splitlines()[0], "divbench-run: " + line.format(out=out))
                self.assertNotIn("divbench-run: up to", result.stderr)

    MACHINE = re.compile(r'^(.*) \(every session on this machine finds it; the files\' "# [a-z-]+:"'
                         r' line says what to do\)$')

    def assert_said(self, whole, said, form=lambda w: w):
        """The warnings in full, as JSON and the page keep them, against standard error's: the
        same, but that the machine's own findings, alike in every session, are shortened there."""
        self.assertEqual(len(whole), len(said), (whole, said))
        for full, line in zip(whole, said):
            shortened = self.MACHINE.match(line)
            if shortened:
                self.assertTrue(full.startswith(form(shortened.group(1))), (full, line))
            else:
                self.assertEqual(full, form(line))

    def test_the_warnings_are_kept_with_the_verdict(self):
        for form in ("table", "json", "html"):
            with self.subTest(form):
                scratch = Scratch(["a", "b"])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=6", "--no-clock", f"--format={form}")
                self.assertEqual(result.returncode, 0, result.stderr)
                said = re.findall(r"^divbench-run: warning: (.*)$", result.stderr, re.M)
                self.assertTrue(any(w.startswith("a is of build unknown") for w in said), said)
                with open(os.path.join(scratch.root, "out", "summary." + ("txt" if form == "table" else form))) as f:
                    kept = f.read()
                if form == "json":
                    self.assert_said(json.loads(kept)["warnings"], said)
                elif form == "html":
                    self.assert_said(re.findall(r"<li>(.*?)</li>", kept.split('class="warnings"')[1].split("</div>")[0]),
                                     said, html_escape)
                else:
                    self.assertEqual(kept, result.stdout + "".join(f"divbench-run: warning: {w}\n" for w in said))


    def test_the_summary_of_the_files_gives_the_sessions_warnings(self):
        # The machine's warnings, the builds' (fakes are of build unknown), the divider's (a
        # failing divbench-costs) and the runs' (the clock's figures): divbench-summary gives
        # them all again from the files alone, in text, JSON and the page.
        scratch = Scratch(["a", "b"], clock=["1.2500", "0.9000"] * 5)
        self.addCleanup(scratch.close)
        scratch.write("costs-status", "3")
        result = scratch.run("--runs=10", "--warmup=0")
        self.assertEqual(result.returncode, 0, result.stderr)
        said = re.findall(r"(?m)^divbench-run: warning: (.*)$", result.stderr)
        for wanted in ("a is of build unknown", "b is of build unknown",
                       "the divider is not measured", "rounds' clock figures read low"):
            self.assertTrue(any(wanted in w for w in said), (wanted, said))
        summary = os.path.join(os.path.dirname(RUNNER), "divbench-summary" + EXE)
        files = [os.path.join(scratch.root, "out", n + ".txt") for n in "ab"]
        text = started([*WINE, summary, "--wide", "--compare", *files])
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertEqual(re.findall(r"(?m)^divbench-summary: warning: (.*)$", text.stderr), said)
        def same(stdout):  # the runner joins its directory and a file's name with \ on Windows
            return stdout.replace("\r\n", "\n").replace("\\", "/")
        self.assertEqual(same(text.stdout), same(result.stdout))
        document = started([*WINE, summary, "--wide", "--format=json", "--compare", *files])
        self.assert_said(json.loads(document.stdout)["warnings"], said)
        page = started([*WINE, summary, "--wide", "--format=html", "--compare", *files]).stdout
        self.assert_said(re.findall(r"<li>(.*?)</li>", page.split('class="warnings"')[1].split("</div>")[0]),
                         said, html_escape)


class FlipTest(unittest.TestCase):
    """The verdict's flip test applies where every round's positions are the order the run's
    seed gave, warm-up rounds drawn first; elsewhere the sign test, with a warning when the
    files claim one run but their positions disagree."""

    def comparison_tests(self, stdout):
        return [c["test"] for c in json.loads(stdout)["compare"]]

    def test_the_seeds_order_gives_the_flip_test_and_anything_else_the_sign_test(self):
        scratch = Scratch(["a", "b"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=14", "--warmup=3", "--seed=5", "--no-clock", "--format=json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.comparison_tests(result.stdout), ["flips", "flips"])
        self.assertNotIn("flip test", result.stderr)
        text = scratch.run("--runs=14", "--seed=5", "--no-clock", "--test=sign", output="sign")
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertRegex(text.stdout, r"(?m)^float +\S+ +by round +sign ")
        summary = os.path.join(os.path.dirname(RUNNER), "divbench-summary" + EXE)
        positions = re.compile(r"(?m)^(# round: (\d+) position: )(\d)/2")
        # Files that claim one run but whose positions are not the seed's order: one round's two
        # places exchanged, or the warm-up rounds miscounted, which moves every order's draw.
        for what, edit in (
                ("a round's places exchanged",
                 lambda t: positions.sub(lambda m: m[1] + (str(3 - int(m[3])) if m[2] == "6" else m[3]) + "/2", t)),
                ("the warm-up rounds miscounted",
                 lambda t: t.replace("\n# warmup: 3\n", "\n# warmup: 2\n"))):
            with self.subTest(what):
                files = []
                for name in "ab":
                    path = os.path.join(scratch.root, f"edited-{name}.txt")
                    with open(path, "w") as out:
                        out.write(edit(scratch.file(name)))
                    files.append(path)
                done = started([*WINE, summary, "--wide", "--compare", "--format=json", *files])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.comparison_tests(done.stdout), ["sign", "sign"])
                self.assertRegex(done.stderr, r"the flip test cannot pair them \(the positions of"
                                              r" round \d+ are not the order of seed 5\)")
        # The rounds' sentence is for people: reworded, or its count changed, the warm-up count
        # still comes from its own key, and the flip test applies.
        files = []
        for name in "ab":
            path = os.path.join(scratch.root, f"reworded-{name}.txt")
            with open(path, "w") as out:
                out.write(scratch.file(name).replace(" after 3 warm-up rounds", " after 2 warm-up rounds"))
            files.append(path)
        done = started([*WINE, summary, "--wide", "--compare", "--format=json", *files])
        self.assertEqual(self.comparison_tests(done.stdout), ["flips", "flips"])
        self.assertNotIn("flip test cannot pair", done.stderr)
        # Too few rounds for the flip test, fixed or where a precision stop came early: the sign
        # test, and nothing to warn of. Rounds that --precision looked at take the flip test as
        # any others do, once there are enough of them.
        # Counts that vary, so that no interval narrows to +-0.01% in 14 rounds, enough for every
        # run of the three sessions.
        noisy = Scratch(["a", "b"], counts={
            name: [(3_000_000 + 41_000 * ((7 * k + shift) % 11), 3_100_000 + 29_000 * ((5 * k + shift) % 13))
                   for k in range(60)] for name, shift in (("a", 0), ("b", 3))})
        self.addCleanup(noisy.close)
        for arguments, tests in ((("--runs=11",), "sign"),
                                 (("--precision=0.5", "--max-runs=14"), "sign"),
                                 (("--precision=0.0001", "--max-runs=14"), "flips")):
            with self.subTest(arguments):
                done = noisy.run(*arguments, "--no-clock", "--format=json", output="other")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.comparison_tests(done.stdout), [tests, tests])
                self.assertNotIn("flip test", done.stderr)
                shutil.rmtree(os.path.join(noisy.root, "other"))

    def test_an_unknown_test_is_a_usage_error(self):
        scratch = Scratch(["a", "b"])
        self.addCleanup(scratch.close)
        result = scratch.run("--test=wilcoxon", "--no-clock")
        self.assertEqual(result.returncode, 2)
        self.assertIn("invalid test 'wilcoxon'; use flips or sign", result.stderr)


class Values(unittest.TestCase):
    """The runner's files and verdict follow each program's own figures, round by round."""

    def test_runs_pair_by_round_on_counts_in_no_order(self):
        bases = [5_100_000, 3_200_000, 4_700_000, 3_900_000, 6_000_000, 3_500_000, 4_100_000,
                 5_500_000, 3_300_000, 4_400_000]
        factors = [1.031, 1.012, 1.047, 1.008, 1.022, 1.039, 1.015, 1.026, 1.044, 1.019]
        counts = {"a": [(b, b - 50_000) for b in bases],
                  "b": [(round(b * f), round((b - 50_000) * f)) for b, f in zip(bases, factors)]}
        scratch = Scratch(["a", "b"], counts=counts)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=10", "--warmup=0", "--no-clock", "--format=json")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in "ab":
            self.assertEqual(counts_of_file(scratch.file(name)), counts[name])
        floats = json.loads(result.stdout)["compare"][0]
        ratios = sorted(round(b * f) / b for b, f in zip(bases, factors))
        self.assertTrue(floats["paired"])
        self.assertEqual(floats["ratio"], (ratios[4] + ratios[5]) / 2)
        self.assertEqual((floats["ci_low"], floats["ci_high"]), (ratios[1], ratios[8]))

    def test_each_file_has_its_own_programs_build(self):
        scratch = Scratch(["fake"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=1", "--warmup=0", "--no-clock",
                             programs=[scratch.programs[0], DIVBENCH])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(header(scratch.file("fake"))["build"], "unknown")
        self.assertRegex(header(scratch.file("divbench"))["build"], r"^divbench \d+\.\d+\.\d+; ")
        if not WINDOWS:  # Wine names it by its drive
            self.assertEqual(header(scratch.file("divbench"))["program"], os.path.realpath(DIVBENCH))

    def test_no_valid_run_is_a_failure(self):
        scratch = Scratch(["a", "b"], counts={"a": [(0, -5)] * 6})
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=6", "--warmup=0", "--no-clock")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("divbench-run: no run of a measured anything: every count is at or below 0\n",
                      result.stderr)
        self.assertIn("the runs were pinned to one processor, so its counter is at fault",
                      result.stderr)
        self.assertNotIn("pin it to one processor", result.stderr)


class Divider(unittest.TestCase):
    """divbench-costs once before round 1: the divider in every header, its output in costs.txt,
    and each pass beside it in the verdict."""

    def test_the_divider_once_before_the_rounds_and_in_the_verdict(self):
        # 3,500,000 and 3,400,000 ticks at 1.25 cycles a tick: 4.17 and 4.05 cycles a division,
        # against the fake's divsd at 4.0000.
        scratch = Scratch(["a"], clock=["1.2500"] * 10)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=6", "--warmup=1")
        self.assertEqual(result.returncode, 0, result.stderr)
        log = scratch.log()
        self.assertEqual([n for n, _, _ in log].count("divbench-costs"), 1)
        self.assertEqual(log[0][0], "divbench-costs")  # before the warm-up round
        pinned = scratch_cpu(result)
        if not WINDOWS:
            self.assertEqual(log[0][1], pinned)
        json_path = os.path.join(scratch.root, "out") + ("\\" if WINDOWS else "/") + "costs.json"
        with open(os.path.join(scratch.state, "costs-arguments")) as noted:
            self.assertEqual(noted.read().split(), [f"--cpu={pinned}", "--no-passes", "--divider",
                                                    f"--json={json_path}"])
        self.assertEqual(header(scratch.file("a"))["divider"], "divsd 4.0000")
        with open(os.path.join(scratch.root, "out", "costs.json")) as f:
            self.assertEqual(json.load(f)["program"], "divbench-costs")
        self.assertIn("The passes' division: divsd, reciprocal throughput 4.0000 cycles.\n"
                      "The passes are set beside this divider in summary.txt, from the rounds.\n",
                      scratch.file("costs"))
        self.assertNotIn("not measured", scratch.file("costs"))
        self.assertIn("float pass: 4.17 cycles per division, 1.04 × divsd's reciprocal"
                      " throughput: bound by the divider\n", result.stdout)
        self.assertIn("Double pass: 4.05 cycles per division, 1.01 × divsd's reciprocal"
                      " throughput: bound by the divider\n", result.stdout)
        self.assertIn("(a.txt, costs.txt, costs.json, summary.txt)", result.stderr)

    def test_costs_and_no_costs(self):
        scratch = Scratch(["a"], clock=["1.2500"] * 10)
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=2", "--warmup=0", "--costs", output="whole")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(scratch.state, "costs-arguments")) as noted:
            self.assertEqual(noted.read().split()[1:3], ["--no-passes", "--format=table"])
        result = scratch.run("--runs=2", "--warmup=0", "--no-costs", output="none")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(scratch.root, "none"))),
                         ["a.txt", "summary.txt"])
        self.assertNotIn("divider", header(scratch.file("a", output="none")))
        self.assertNotIn(" pass: ", result.stdout)
        self.assertEqual([n for n, _, _ in scratch.log()].count("divbench-costs"), 1)
        both = scratch.run("--costs", "--no-costs", output="both")
        self.assertEqual((both.returncode, both.stderr.splitlines()[0]),
                         (2, "divbench-run: --costs and --no-costs exclude each other"))

    def test_the_divider_comes_from_the_json_alone_and_is_checked(self):
        table = "The passes' division: divsd, reciprocal throughput 0.5000 cycles.\n"

        def document(program="divbench-costs", divider="divsd", form="divsd", figure="4.2500",
                     grid=""):
            return (f'{{"program": "{program}", "divider": "{divider}", "forms": [{{"form": '
                    f'"divss", "throughput": {{"median": 3.0}}}}, {{"form": "{form}", '
                    f'"throughput": {{"figure": 4.1, "median": {figure}}}}}]'
                    + (f', "passes_operands": {{"figure": 4.0, "median": {grid}}}' if grid else "")
                    + '}')

        cases = [  # the JSON document, the divider taken or the warning's end
            (document(), "divsd 4.2500"),  # the table's 0.5 is not read
            # on the passes' own operands, where the document has it; else the row's
            (document(grid="4.3000"), "divsd 4.3000"),
            (document(grid="null"), "divsd 4.2500"),
            (document(grid="4.3000", figure="null"), "divsd 4.3000"),
            (document(program="divbench-summary"), "its JSON document is not divbench-costs's"),
            (document(divider="divss"), 'its JSON document names "divss" as the passes\', not divsd'),
            (document(form="divpd"), "its JSON document gives no reciprocal throughput of divsd"),
            (document(figure="0.3"), "its reciprocal throughput of divsd, 0.3 cycles, is not from"
             " 0.5 to 100 cycles"),
            (document(figure="1e999"), "its reciprocal throughput of divsd, inf cycles"),
            (document(figure="\"4.25\""), "its JSON document gives no reciprocal throughput"),
            (document()[:-1], "its JSON document cannot be read"),
            ("", "its JSON document cannot be read"),
        ]
        for text, said in cases:
            with self.subTest(text):
                scratch = Scratch(["a"], clock=["1.2500"] * 10)
                self.addCleanup(scratch.close)
                scratch.write("costs", table)
                scratch.write("costs-json", text)
                result = scratch.run("--runs=6", "--warmup=0")
                self.assertEqual(result.returncode, 0, result.stderr)
                kept = sorted(os.listdir(os.path.join(scratch.root, "out")))
                if said.startswith("divsd "):
                    self.assertEqual(header(scratch.file("a"))["divider"], said)
                    multiple = 3_500_000 * 1.25 / 1024 / 1024 / float(said.split()[1])
                    self.assertIn(f"float pass: 4.17 cycles per division, {multiple:.2f} × divsd",
                                  result.stdout)
                    self.assertEqual(kept, ["a.txt", "costs.json", "costs.txt", "summary.txt"])
                    continue
                self.assertRegex(result.stderr, "warning: the divider is not measured: "
                                 r"divbench-costs \([^\n]*divbench-costs(\.exe)?\): " + re.escape(said))
                self.assertNotIn("divider", header(scratch.file("a")))
                self.assertNotIn(" pass: ", result.stdout)
                self.assertEqual(kept, ["a.txt", "costs.txt", "summary.txt"])
                self.assertIn("(a.txt, costs.txt, summary.txt)", result.stderr)
                self.assertTrue(scratch.file("costs").startswith(table))  # kept for the user

    def test_a_failing_or_missing_costs_program_is_a_warning_with_its_words(self):
        scratch = Scratch(["a"], clock=["1.2500"] * 10)
        self.addCleanup(scratch.close)
        scratch.write("costs", "half a table\n")
        scratch.write("costs-stderr", "divbench-costs: cannot pin to CPU 3: Invalid argument\nmore\n")
        scratch.write("costs-status", "3")
        result = scratch.run("--runs=3", "--warmup=0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("): it exited with status 3: \"divbench-costs: cannot pin to CPU 3: Invalid"
                      " argument\"; the verdict gives the passes without it\n", result.stderr)
        self.assertEqual(scratch.file("costs").replace("\r\n", "\n"),
                         "half a table\ndivbench-costs exited with status 3; its standard error:\n"
                         "divbench-costs: cannot pin to CPU 3: Invalid argument\nmore\n")
        self.assertEqual(sorted(os.listdir(os.path.join(scratch.root, "out"))),
                         ["a.txt", "costs.txt", "summary.txt"])
        os.remove(os.path.join(scratch.root, "bin", "divbench-costs" + EXE))
        result = scratch.run("--runs=3", "--warmup=0", output="missing")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("warning: the divider is not measured: divbench-costs (", result.stderr)
        self.assertIn("): cannot run: ", result.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(scratch.root, "missing"))),
                         ["a.txt", "summary.txt"])
        self.assertIn("(a.txt, summary.txt)", result.stderr)

    @unittest.skipIf(WINDOWS, "Wine passes no signal to a program it runs")
    def test_a_signal_while_the_divider_is_measured_leaves_nothing(self):
        for whom in ("group", "runner"):
            with self.subTest(whom):
                scratch = Scratch(["a"], clock=["1.2500"] * 10)
                self.addCleanup(scratch.close)
                scratch.write("costs-sleep", "30")
                command = [scratch.runner, "-o", os.path.join(scratch.root, "out"),
                           *scratch.programs]
                runner = subprocess.Popen(command, env=dict(os.environ, DIVBENCH_FAKE_DIR=scratch.state),
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                          start_new_session=True)
                costs = None
                for _ in range(400):  # the stand-in is running once it has logged its start
                    if scratch.log():
                        costs = children(runner.pid)
                        if costs:
                            break
                    time.sleep(0.025)
                self.assertTrue(costs, "divbench-costs did not start")
                os.killpg(runner.pid, signal.SIGINT) if whom == "group" else runner.send_signal(signal.SIGINT)
                began = time.monotonic()
                out, err = runner.communicate(timeout=20)
                self.assertLess(time.monotonic() - began, 10)  # not the stand-in's 30 s
                self.assertEqual((runner.returncode, out), (130, ""), err)
                self.assertIn("divbench-run: stopped by a signal; no whole round was kept, so there"
                              " is no verdict and no file is left\n", err)
                self.assertFalse(os.path.exists(os.path.join(scratch.root, "out")))
                self.assertEqual(alive(costs), [])

    @unittest.skipIf(WINDOWS, "no file size limit to set under Wine")
    def test_a_costs_file_that_cannot_be_written_is_not_listed(self):
        # A table longer than the size limit, which every other file stays under.
        scratch = Scratch(["a"], clock=["1.2500"] * 10)
        self.addCleanup(scratch.close)
        scratch.write("costs", "The passes' division: divsd, reciprocal throughput 4.0000"
                      " cycles.\n" + "a row of the table\n" * 1000)
        result = scratch.run("--runs=3", "--warmup=0", "--costs", preexec_fn=size_limited(8000),
                             restore_signals=False)
        out = os.path.join(scratch.root, "out")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"divbench-run: warning: cannot write {out}/costs.txt; it is removed\n",
                      result.stderr)
        self.assertIn(f"divbench-run: the runs are in {out} (a.txt, costs.json, summary.txt)\n",
                      result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["a.txt", "costs.json", "summary.txt"])
        self.assertEqual(header(scratch.file("a"))["costs-file"],
                         f"cannot write (warning: cannot write {out}/costs.txt; it is removed)")

    def test_a_costs_file_that_is_there_stops_the_run_before_round_1(self):
        scratch = Scratch(["a"], clock=["1.2500"] * 10)
        self.addCleanup(scratch.close)
        os.mkdir(os.path.join(scratch.root, "taken"))
        with open(os.path.join(scratch.root, "taken", "costs.txt"), "w") as f:
            f.write("mine\n")
        result = scratch.run("--runs=3", output="taken")
        self.assertEqual(result.returncode, 1)
        self.assertIn("costs.txt: File exists (an existing file is never overwritten)", result.stderr)
        self.assertEqual(scratch.log(), [])
        self.assertEqual(sorted(os.listdir(os.path.join(scratch.root, "taken"))), ["costs.txt"])
        self.assertEqual(scratch.file("costs", output="taken"), "mine\n")


def size_limited(size):
    """A start for subprocess that limits every file the process writes to SIZE bytes: a write
    past it fails, rather than the signal ending the process."""
    import resource

    def start():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return start


def scratch_cpu(result):
    """The CPU the runner says it pinned its runs to."""
    return int(re.search(r"pinned to CPU (\d+)", result.stderr).group(1))


def counts_of_file(text):
    return list(zip(counts(text, "float"), counts(text, "Double")))


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
