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
import unittest

WINDOWS = sys.argv[1] == "crlf"
BUILD_TYPE, RUNNER, FAKE, DIVBENCH = sys.argv[2:6]
WINE = ["env", f"WINEPREFIX={os.environ.get('DIVBENCH_WINEPREFIX', '')}", "WINEDEBUG=-all",
        "wine"] if WINDOWS else []
EXE = ".exe" if WINDOWS else ""


class Scratch:
    """A directory with copies of the fake named as the test wishes, their shared state, and
    room for the runner's files."""

    def __init__(self, names, script=None, rules=()):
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
        command = [*WINE, RUNNER, "-o", os.path.join(self.root, output), *arguments,
                   *(self.programs if programs is None else programs)]
        environment = dict(os.environ, DIVBENCH_FAKE_DIR=self.state)
        return subprocess.run(command, capture_output=True, text=True, env=environment,
                              timeout=600, **options)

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
        summary = subprocess.run([*WINE, os.path.join(os.path.dirname(RUNNER), "divbench-summary" + EXE),
                                  "--compare", *files], capture_output=True, text=True)
        self.assertEqual([" ".join(r).split()[-1] for r in comparison_rows(summary.stdout)],
                         ["slower", "slower"])
        self.assertIn("paired  base runs", summary.stdout)

    def test_a_program_ten_percent_slower_is_found_slower(self):
        scratch = Scratch(["base", "slow"], script=self.DRIFT, rules=["slow factor 1.1"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=20", "--warmup=1", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = comparison_rows(result.stdout)
        self.assertEqual([(r[0], r[-1]) for r in rows], [("float", "slower"), ("Double", "slower")])
        # the ratio: 1.1, and a step of the drift within a round either way
        self.assertTrue(all(1.09 < float(r[8]) < 1.11 for r in rows), rows)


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

    @unittest.skipIf(WINDOWS, "Wine passes no console event to a program it runs")
    def test_a_signal_before_any_whole_round(self):
        scratch = Scratch(["a"], rules=["a signal-at 1 2"])
        self.addCleanup(scratch.close)
        result = scratch.run("--runs=5", "--warmup=1", "--no-clock")
        self.assertEqual((result.returncode, result.stdout), (130, ""))
        self.assertIn("divbench-run: no whole round to give a verdict on", result.stderr)


class Faults(unittest.TestCase):
    def test_a_failing_run_stops_the_rounds_and_keeps_the_whole_ones(self):
        cases = [  # rule for program b, the words of the fault
            ("b exit-at 4 3", "exited with status 3"),
            ("b kill-at 4", "was killed by signal 6" if not WINDOWS else "exited with status 3"),
            ("b junk-at 4", 'printed something other than a divbench report: "hello\\n"' if not WINDOWS
             else 'printed something other than a divbench report: "hello\\x0d\\n"'),
            ("b stderr-at 4", 'wrote to standard error: "fake: something went wrong'),
            ("b sleep-at 4 30", "ran longer than 1.5 s and was killed"),
        ]
        for rule, words in cases:
            with self.subTest(rule):
                scratch = Scratch(["a", "b"], rules=[rule])
                self.addCleanup(scratch.close)
                result = scratch.run("--runs=10", "--warmup=1", "--no-clock", "--timeout=1.5")
                self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
                b = scratch.programs[1]
                self.assertIn(f"divbench-run: round 3: b ({b}) {words}", result.stderr)
                for name in "ab":  # rounds 1 and 2 whole, round 3 not written
                    text = scratch.file(name)
                    self.assertEqual([k for k, _, _, _ in rounds_of(text)], [1, 2])
                    self.assertIn("\n# fault: round 3: b", text)

    def test_bad_programs_and_directories(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        text_file = os.path.join(scratch.root, "notes.txt")
        with open(text_file, "w") as out:
            out.write("not a program\n")
        missing = os.path.join(scratch.root, "missing")
        cases = [
            ([missing], 2, f"divbench-run: cannot run PROGRAM '{missing}'\nTry 'divbench-run --help'.\n"),
        ]
        if not WINDOWS:  # a file is runnable on Windows by its name
            cases.append(([text_file], 2, f"divbench-run: cannot run PROGRAM '{text_file}'\n"
                                          "Try 'divbench-run --help'.\n"))
        for programs, status, message in cases:
            with self.subTest(programs[0]):
                result = scratch.run("--no-clock", programs=programs)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, "", message))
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

    def test_usage_errors(self):
        scratch = Scratch(["a", "b"])
        self.addCleanup(scratch.close)
        cases = [
            (["--runs=0"], "invalid --runs '0'; use a whole number above 0"),
            (["--runs=abc"], "invalid --runs 'abc'; use a whole number above 0"),
            (["--warmup=-1"], "invalid --warmup '-1'; use a whole number"),
            (["--name=one"], "--name given 1 times for 2 PROGRAMs; name every PROGRAM or none"),
            (["--name=x", "--name=x"], "the name 'x' is given to two PROGRAMs"),
            (["--name=a/b", "--name=c"], "invalid name 'a/b'; a name is a file's name, without '/'"
                                         " or control characters"),
            (["--precision=0.01", "--runs=5"], "--precision and --runs exclude each other;"
                                               " --max-runs bounds --precision"),
            (["--precision=0"], "invalid precision '0'; use a decimal above 0, such as 0.01"),
            (["--format=yaml"], "invalid format 'yaml'; use table, json or html"),
            (["--timeout=0"], "invalid timeout '0'; use seconds above 0"),
            (["-x"], "unknown option '-x'"),
            (["--runz=3"], "unknown option '--runz=3'"),
            (["--no-clock=1"], "option '--no-clock' takes no value"),
            (["--cpu=4095"], "CPU 4095 is not one this process may use"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                result = scratch.run(*arguments)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, f"divbench-run: {message}\nTry 'divbench-run --help'.\n")
        self.assertEqual(scratch.log(), [])

    def test_help_and_version(self):
        helped = subprocess.run([*WINE, RUNNER, "--help"], capture_output=True, text=True)
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertTrue(helped.stdout.startswith("usage: divbench-run [OPTION]... [PROGRAM]...\n"))
        self.assertEqual([line for line in helped.stdout.splitlines() if len(line) > 80], [])
        for option in ("--name=NAME", "--runs=N", "(default: 30)", "--warmup=W", "(default: 2)",
                       "--precision=P", "--max-runs=N", "(default: 1000)", "--seed=S", "--cpu=K",
                       "--no-clock", "--timeout=S", "(default: 60)", "--output=DIR", "--format",
                       "--threshold", "130"):
            self.assertIn(option, helped.stdout)
        version = subprocess.run([*WINE, RUNNER, "--version"], capture_output=True, text=True)
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        self.assertRegex(version.stdout, r"^divbench-run \d+\.\d+\.\d+\nCopyright \(c\) 2026")


class Progress(unittest.TestCase):
    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a Unix one")
    def test_progress_on_a_terminal_and_not_in_a_pipe(self):
        scratch = Scratch(["a"])
        self.addCleanup(scratch.close)
        reader, writer = pty.openpty()
        process = subprocess.Popen([RUNNER, "-o", os.path.join(scratch.root, "tty"), "--runs=3",
                                    "--warmup=0", "--no-clock", scratch.programs[0]],
                                   stdout=subprocess.DEVNULL, stderr=writer,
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
        self.assertRegex(seen.decode(), r"\rdivbench-run: round 1 of 3, 0:00 so far, \? left\x1b\[K")
        self.assertRegex(seen.decode(), r"\rdivbench-run: round 3 of 3, \d+:\d\d so far, about \d+:\d\d left")
        self.assertIn("\r\x1b[K", seen.decode())
        piped = scratch.run("--runs=3", "--no-clock", output="pipe")
        self.assertNotIn("\r", piped.stderr)
        self.assertNotIn("round 1 of", piped.stderr)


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
                result = scratch.run("--runs=1", "--warmup=0", "--no-clock", *options,
                                     output=f"names{i}", programs=programs)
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
        noisy = [(3_500_000 + (k * 7919 % 400) * 1000, 3_400_000 + (k * 104729 % 400) * 1000)
                 for k in range(400)]
        wide = Scratch(["a", "b"], script=noisy)
        self.addCleanup(wide.close)
        result = wide.run("--precision=0.001", "--max-runs=15", "--warmup=0", "--no-clock")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("\n# whole-rounds: 15\n", wide.file("a"))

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
        result = scratch.run("--runs=3", "--warmup=0")
        self.assertEqual(result.returncode, 0, result.stderr)
        figures = [r for _, _, _, r in rounds_of(scratch.file("a"))]
        self.assertEqual(len(figures), 3)
        for figure in figures:
            self.assertRegex(figure, r"^\d+\.\d{4}$")
        self.assertRegex(result.stdout, r"\ncycles per tick: \d+\.\d{4}, the median of 3 rounds'"
                                        r" figures, \d+\.\d{4} to \d+\.\d{4}\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
