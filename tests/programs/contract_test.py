#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box tests of the divbench and divbench-clock executables: their report, exit status
and write failures.

Usage: contract_test.py PROGRAM MIN_COUNT LINE_END COMMAND...
PROGRAM is divbench or divbench-clock, which COMMAND runs (an emulator and its arguments may
come first). MIN_COUNT is the least tick count a pass of divbench can take on this target when
its loop really runs; an eliminated loop gives a few hundred ticks at most. divbench-clock's one
line is a figure above 0 with four decimals. LINE_END is the target's end of a text line: lf,
or crlf on Windows.

A lost report must fail however standard output is buffered: fully (a file or a device), a
line at a time (a terminal, here one whose reader has gone, so that every write fails inside
fprintf) and not at all (stdbuf -o0, where coreutils' stdbuf can reach the program: a native
build of the host's own kind).
"""
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = sys.argv[1]
MIN_COUNT = int(sys.argv[2])
EOL = {"lf": "\n", "crlf": "\r\n"}[sys.argv[3]]
COMMAND = sys.argv[4:]
# stdbuf works through LD_PRELOAD of the host's own library: a native program of the host's kind.
NATIVE = len(COMMAND) == 1 and shutil.which("stdbuf") and open(COMMAND[0], "rb").read(5) == \
    b"\x7fELF\x02" and os.uname().machine == "x86_64"
REPORT = re.compile(f"float\t(-?[0-9]+){EOL}Double\t(-?[0-9]+){EOL}" if PROGRAM == "divbench"
                    else f"([0-9]+\\.[0-9]{{4}}){EOL}")


def run(shell):
    """Runs a sh command line in which "$@" is the benchmark, in a fresh scratch directory."""
    with tempfile.TemporaryDirectory() as scratch:
        return subprocess.run(["sh", "-c", shell, "sh", *COMMAND], cwd=scratch,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


class Report(unittest.TestCase):
    def test_every_way_of_starting_it_gives_the_same_report(self):
        cases = [
            ("plain run", '"$@"'),
            # divbench ignores its arguments; divbench-clock takes options, and -- ends them
            ("with arguments", '"$@" --help --version -n 5 extra' if PROGRAM == "divbench"
             else '"$@" --'),
            ("empty environment", 'env -i "$@"'),
            ("stdin closed", '"$@" <&-'),
            ("stdout to a pipe", '"$@" | cat'),
            ("stdout to a file", '"$@" > report; status=$?; cat report; exit $status'),
        ]
        for name, shell in cases:
            with self.subTest(name):
                result = run(shell)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                match = REPORT.fullmatch(result.stdout.decode("ascii", "replace"))
                self.assertIsNotNone(match, f"not {PROGRAM}'s report: {result.stdout!r}")
                if PROGRAM == "divbench-clock":
                    self.assertGreater(float(match.group(1)), 0, "cycles per tick")
                    continue
                for label, count in zip(("float", "Double"), match.groups()):
                    self.assertRegex(count, r"^(0|-?[1-9][0-9]*)$")
                    self.assertGreaterEqual(int(count), MIN_COUNT, f"{label} pass: too few ticks")


class ClockOptions(unittest.TestCase):
    def setUp(self):
        if PROGRAM != "divbench-clock":
            self.skipTest("divbench takes no options")

    def test_help_version_and_the_spread(self):
        helped = run('"$@" --help')
        self.assertEqual((helped.returncode, helped.stderr), (0, b""))
        text = helped.stdout.decode().replace("\r\n", "\n")
        self.assertTrue(text.startswith("usage: divbench-clock [OPTION]...\n"), text)
        self.assertEqual([line for line in text.splitlines() if len(line) > 80], [])
        self.assertIn("--spread", text)
        version = run('"$@" --version')
        self.assertEqual((version.returncode, version.stderr), (0, b""))
        self.assertRegex(version.stdout.decode(), r"^divbench-clock [0-9]+\.[0-9]+\.[0-9]+\r?\n"
                                                  r"Copyright \(c\) 2026 The divbench authors")
        spread = run('"$@" --spread')
        self.assertEqual((spread.returncode, spread.stderr), (0, b""))
        figure = "([0-9]+\\.[0-9]{4})"
        figures = re.fullmatch(f"median {figure} lowest {figure} highest {figure}{EOL}",
                               spread.stdout.decode())
        self.assertIsNotNone(figures, spread.stdout)
        median, lowest, highest = map(float, figures.groups())
        self.assertTrue(0 < lowest <= median <= highest, figures.groups())

    def test_usage_errors(self):
        cases = [("-x", "unknown option '-x'"), ("--spreads", "unknown option '--spreads'"),
                 ("--spread=3", "option '--spread' takes no value"),
                 ("extra", "no operands, but 'extra'")]
        for argument, message in cases:
            with self.subTest(argument):
                result = run(f'"$@" {argument}')
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode().replace("\r\n", "\n"),
                                 f"divbench-clock: {message}\nTry 'divbench-clock --help'.\n")


def on_a_gone_terminal():
    """Runs the benchmark with stdout on a terminal whose reader has closed it: the C library
    buffers it a line at a time, and every write fails."""
    reader, writer = pty.openpty()
    os.close(reader)
    try:
        return subprocess.run(COMMAND, stdin=subprocess.DEVNULL, stdout=writer,
                              stderr=subprocess.PIPE, timeout=300)
    finally:
        os.close(writer)


class WriteFailure(unittest.TestCase):
    def test_a_lost_report_fails_with_one_line_on_stderr(self):
        # Windows' C library writes to a device such as /dev/full at the end of every call.
        device = " written a call at a time" if EOL == "\r\n" else ""
        cases = [
            (f"stdout{device} on a full disk", lambda: run('"$@" > /dev/full'),
             "No space left on device"),
            ("stdout closed", lambda: run('"$@" >&-'), "Bad file descriptor"),
        ]
        if EOL == "\n":  # Wine makes a console of a terminal, which is no longer a Unix one
            cases.append(("stdout line-buffered on a terminal that is gone", on_a_gone_terminal,
                          "Input/output error"))
        if NATIVE:
            for mode in ("L", "0"):
                cases.append((f"stdout {'line-buffered' if mode == 'L' else 'unbuffered'} by"
                              f" stdbuf -o{mode} on a full disk",
                              lambda mode=mode: run(f'stdbuf -o{mode} "$@" > /dev/full'),
                              "No space left on device"))
        for name, start, reason in cases:
            with self.subTest(name):
                result = start()
                self.assertEqual(result.returncode, 1, f"{name}: status")
                self.assertEqual(result.stdout or b"", b"")
                self.assertEqual(result.stderr.decode(),
                                 f"{PROGRAM}: cannot write the report: {reason}{EOL}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
