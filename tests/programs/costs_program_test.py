#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""divbench-costs from outside: its options and errors, its table and JSON, the passes it sets
beside the divider (with a fake divbench whose counts the test chooses), and the model's lines
(with a fake llvm-mca).

Usage: costs_program_test.py TARGET [EMULATOR...] COSTS -- [FAKE_DIVBENCH]
The passes are tested only when FAKE_DIVBENCH is given: a program under qemu-user cannot start
the target's programs.
"""
import json
import math
import os
import re
import shutil
import signal
import statistics
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import json_keys
import wine_start
from processes import alive, children

TARGET = sys.argv[1]
split = sys.argv.index("--")
*EMULATOR, COSTS = sys.argv[2:split]
if EMULATOR:  # by its whole path, as some tests give the program a PATH of their own
    EMULATOR[0] = shutil.which(EMULATOR[0]) or EMULATOR[0]
FAKE = sys.argv[split + 1] if len(sys.argv) > split + 1 else None
WINDOWS = COSTS.endswith(".exe")
FORMS = {
    "x86_64": ["divss", "divsd", "divps", "divpd", "div r32", "idiv r32", "div r32 q30",
               "idiv r32 q30", "div r64", "div r64 wide", "idiv r64", "idiv r64 wide",
               "div r64 q61", "idiv r64 q61", "divsd subnormal", "mulss", "mulsd", "mulps",
               "mulpd"],
    "i686": ["divss", "divsd", "div r32", "idiv r32", "div r32 q30", "idiv r32 q30",
             "divsd subnormal", "mulss m32", "mulsd m64"],
    "aarch64": ["fdiv s", "fdiv d", "fdiv v.4s", "fdiv v.2d", "sdiv w", "sdiv x", "udiv w",
                "udiv x", "fdiv d subnormal", "fmul s", "fmul d", "fmul v.4s", "fmul v.2d"],
    "riscv64": ["fdiv.s", "fdiv.d", "div", "divu", "divw", "fdiv.d subnormal", "fmul.s",
                "fmul.d"],
}[TARGET]
INTEGER = {"div r32", "idiv r32", "div r32 q30", "idiv r32 q30", "div r64", "div r64 wide",
           "idiv r64", "idiv r64 wide", "div r64 q61", "idiv r64 q61", "sdiv w", "sdiv x",
           "udiv w", "udiv x", "div", "divu", "divw"}
DIVIDER = {"x86_64": "divsd", "i686": "divsd", "aarch64": "fdiv d", "riscv64": "fdiv.d"}[TARGET]
TRIPLE = {"x86_64": "x86_64", "i686": "i686", "aarch64": "aarch64", "riscv64": "riscv64"}[TARGET] + \
    "-linux-gnu"


def run(*arguments, env=None, wide=True):
    """The program's run (with --wide, a line a sentence, unless `wide` is false)."""
    return wine_start.run(EMULATOR + [COSTS, *(["--wide"] if wide else []), *arguments], WINDOWS,
                          capture_output=True, text=True, env=env, timeout=300)


def first_cpu():
    return min(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else 0


class Options(unittest.TestCase):
    def test_help_and_version(self):
        for option, start in (("--help", "usage: divbench-costs"), ("-h", "usage: divbench-costs"),
                              ("--version", "divbench-costs ")):
            result = run(option)
            self.assertEqual(result.returncode, 0, option)
            self.assertTrue(result.stdout.startswith(start), result.stdout)
            self.assertEqual(result.stderr, "")

    @unittest.skipIf(WINDOWS, "Windows' C library writes to /dev/full a call at a time")
    def test_help_and_version_that_cannot_be_written_say_so(self):
        for option, what in (("--help", "the help"), ("--version", "the version")):
            with open("/dev/full", "wb") as full:
                result = subprocess.run([*EMULATOR, COSTS, option], stdout=full,
                                        stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr),
                             (1, f"divbench-costs: cannot write {what}: No space left on device\n"))

    def test_usage_errors(self):
        cases = [
            (["--cpu=abc"], "invalid CPU 'abc'; use a CPU's number, from 0 to 4095"),
            (["--cpu=-1"], "invalid CPU '-1'; use a CPU's number, from 0 to 4095"),
            (["--cpu=99999999"], "invalid CPU '99999999'; use a CPU's number, from 0 to 4095"),
            (["--cpu="], "invalid CPU ''; use a CPU's number, from 0 to 4095"),
            (["--cpu=4095"], "CPU 4095 is not one this process may use"),
            (["--format=xml"], "--format is table or json; not 'xml'"),
            (["--divbench="], "--divbench takes a path"),
            (["--model-cpu=a;b"], "--model-cpu takes a processor's name, such as znver4; not 'a;b'"),
            (["--model=yes"], "option '--model' takes no value"),
            (["--patience=-1"], "--patience takes seconds from 0 to 3600; not '-1'"),
            (["--patience=1e3"], "--patience takes seconds from 0 to 3600; not '1e3'"),
            (["--patience=3601"], "--patience takes seconds from 0 to 3600; not '3601'"),
            (["--patience="], "--patience takes seconds from 0 to 3600; not ''"),
            (["--cpu"], "option '--cpu' needs a value"),
            (["--frobnicate"], "unknown option '--frobnicate'"),
            (["-x"], "unknown option '-x'"),
            (["table"], "no operands, but 'table'"),
        ]
        for arguments, message in cases:
            result = run(*arguments)
            self.assertEqual(result.returncode, 2, arguments)
            self.assertEqual(result.stdout, "", arguments)
            self.assertEqual(result.stderr.splitlines(),
                             [f"divbench-costs: {message}", "Try 'divbench-costs --help'."],
                             arguments)


class Measured(unittest.TestCase):
    """One JSON run and one table run, without a divbench beside them."""

    @classmethod
    def setUpClass(cls):
        cls.json_run = run("--format=json", f"--cpu={first_cpu()}", "--divbench=" + os.devnull)
        cls.table_run = run(f"--cpu={first_cpu()}", "--divbench=" + os.devnull)

    @unittest.skipIf(WINDOWS, "Wine's console is not the test's terminal")
    def test_progress_on_a_terminal_only(self):
        main, terminal = os.openpty()
        try:
            result = subprocess.run(EMULATOR + [COSTS, "--divider", "--no-passes"],
                                    stdout=subprocess.PIPE, stderr=terminal, timeout=300)
        finally:
            os.close(terminal)
        said = b""
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            said += chunk
        os.close(main)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\rdivbench-costs: measuring the kernels: repetition 21 of 21\x1b[K", said)
        self.assertTrue(said.endswith(b"\r\x1b[K"), said[-120:])  # cleared before the table
        self.assertTrue(result.stdout.startswith((b"form ", b"Self-check: ")), result.stdout[:80])

    def test_json_has_every_form_with_sound_figures(self):
        result = self.json_run
        self.assertEqual(result.returncode, 1, result.stderr)  # the divbench named cannot run
        report = json.loads(result.stdout)
        self.assertEqual(report["program"], "divbench-costs")
        self.assertEqual(report["cpu"], first_cpu())
        self.assertEqual(report["divider"], DIVIDER)
        names = [f["form"] for f in report["forms"]]
        self.assertEqual([n for n in names if not n.startswith(("vdiv", "vmul"))], FORMS)
        for form in report["forms"]:
            for key in ("latency", "throughput"):
                figure = form[key]
                self.assertEqual(len(figure["runs"]), report["repetitions"], form)
                sound = sorted(r for r in figure["runs"] if r is not None)
                if len(sound) < 5:  # too few runs beside a sound clock figure
                    self.assertIsNone(figure["figure"], form)
                    continue
                # The low end of the lowest state holding a quarter of the runs, from the runs as
                # printed (to 1e-4: the runs near a 2% edge may fall either side of it, so every
                # cut between them is a candidate, and so is every start until one holds a
                # quarter whichever way its edge falls).
                quorum = math.ceil(len(sound) / 4)
                ends = []
                for i, start in enumerate(sound):
                    least, most = (sum(start <= r <= start * 1.02 + edge for r in sound[i:])
                                   for edge in (-1e-4, 1e-4))
                    ends += [statistics.median(sound[i:i + k])
                             for k in range(max(least, quorum), most + 1)]
                    if least >= quorum:
                        break
                if not ends:  # no state holds a quarter: the median of them all
                    ends = [statistics.median(sound)]
                    self.assertEqual(figure["share"], 0, figure)
                else:
                    self.assertGreaterEqual(figure["share"] * len(sound), quorum - 1e-3, figure)
                self.assertTrue(any(abs(figure["figure"] - e) <= 2e-4 for e in ends),
                                (figure, ends))
                if figure["other"] is not None:  # a second state, above, holding a quarter too
                    self.assertGreater(figure["other"]["figure"], figure["figure"] * 1.02 - 1e-4)
                    self.assertGreaterEqual(figure["other"]["share"] * len(sound), quorum - 1e-3)
                    self.assertLessEqual(figure["share"] + figure["other"]["share"], 1 + 1e-3)
                self.assertAlmostEqual(figure["median"], statistics.median(sound), delta=2e-4)
                self.assertEqual((figure["lowest"], figure["highest"]), (sound[0], sound[-1]))
            if form["throughput"]["figure"] is not None:
                self.assertAlmostEqual(form["cycles_per_element"],
                                       form["throughput"]["figure"] / form["elements"], places=3)
            # A floating-point division beside the multiplication of its precision and width:
            # the same elements, and a name of the same shape ("vdivps ymm", "vmulps ymm").
            name = form["form"].replace(" subnormal", "")
            division = re.match(r"(v?)div((ss|sd|ps|pd).*)$|fdiv([ .].*)$", name)
            wanted = None
            if division:
                mul = (f"{division[1]}mul{division[2]}" if division[2] else f"fmul{division[4]}")
                # 32-bit x86 reads its multiplications' factors from memory: "mulsd m64"
                mul += {"ss": " m32", "sd": " m64"}.get(division[2], "") if TARGET == "i686" else ""
                mul = next(m for m in report["forms"] if m["form"] == mul)
                self.assertEqual(mul["elements"], form["elements"])
                if form["cycles_per_element"] and mul["cycles_per_element"]:
                    wanted = form["cycles_per_element"] / mul["cycles_per_element"]
            if wanted is None:
                self.assertIsNone(form["multiplications"], form)
            else:
                # each figure printed to 4 decimals: 0.0313 may be 0.03125, 0.16% off
                rounding = 5e-5 / form["cycles_per_element"] + 5e-5 / mul["cycles_per_element"]
                self.assertAlmostEqual(form["multiplications"], wanted,
                                       delta=(1e-3 + rounding) * wanted + 5e-5)
        core = report["core"]  # waited for within the patience, and each row marked or not
        self.assertEqual(core["patience"], 10)
        self.assertGreaterEqual(core["measurements"], 1)
        self.assertLessEqual(core["waited"], 10 + 0.6)
        for form in report["forms"]:
            self.assertEqual(form["busy_core"], core["busy"] is not None and
                             form["form"] not in INTEGER, form["form"])
        self.assertEqual(report["passes"], [])
        self.assertIn("The passes are not measured", report["passes_note"])
        self.assertEqual(json_keys.undocumented(report), [])

    def test_the_self_check_of_the_conversion(self):
        report = json.loads(self.json_run.stdout)
        check = report["self_check"]
        line = next(l for l in self.table_run.stdout.splitlines() if l.startswith("Self-check: "))
        if TARGET not in ("x86_64", "i686"):
            self.assertIsNone(check)
            self.assertEqual(line, "Self-check: not made: no chain takes the same cycles on every"
                             " core of this target.")
            return
        self.assertEqual((check["form"], check["expected"]),
                         ("imul r64" if TARGET == "x86_64" else "imul r32", 3))
        reliable = check["figure"] is not None and abs(check["figure"] / 3 - 1) <= 0.03
        self.assertEqual(check["reliable"], reliable, check)
        warned = "divbench-costs: warning: " in self.json_run.stderr
        self.assertEqual(warned, not reliable, self.json_run.stderr)
        if EMULATOR:  # an emulator's cycles are its own: the check may fail, and says so
            return
        self.assertRegex(line, r"^Self-check: (a chain of imul r(64|32) takes \d+\.\d\d cycles"
                         r" each, |the chain of imul r(64|32) was not measured)")

    def test_the_table_fits_100_columns_and_says_what_wide_says(self):
        narrow = run("--divider", "--no-passes", wide=False)
        self.assertEqual(narrow.returncode, 0, narrow.stderr)
        lines = narrow.stdout.splitlines()
        self.assertEqual([l for l in lines if len(l) > 100], [])
        clock = next(i for i, l in enumerate(lines) if l.startswith("Core cycles on CPU"))
        self.assertTrue(lines[clock + 1].startswith("    "), lines[clock:clock + 2])  # it goes on
        # its sentences' lines joined again: the words of the wide table's line on the clock
        joined = next(l for l in re.sub(r"\n    ", " ", narrow.stdout).splitlines()
                      if l.startswith("Core cycles on CPU"))
        self.assertRegex(joined, r"^Core cycles on CPU \d+: 1 tick = [\d.]+ cycles .* the runs"
                                 r" within 2% of the lowest run that starts one\.$")

    def test_table_rows_and_the_note_on_the_passes(self):
        result = self.table_run
        lines = result.stdout.splitlines()
        # the table first, or after the self-check's warning where the conversion did not hold
        head = next(i for i, l in enumerate(lines) if l.startswith("form "))
        self.assertEqual(lines[head].split()[:3], ["form", "elements", "latency"])
        self.assertTrue(head == 0 or head == 1 and lines[0].startswith("Self-check: ") and
                        "not reliable" in result.stdout.split("\nform ")[0], lines[:2])
        self.assertRegex(result.stdout, r"(?m)^Core cycles on CPU \d+: 1 tick = \d+\.\d{4} cycles")
        # the median run's distance from the figure: above it, or a hair below where the
        # figure's state starts above the lowest runs
        rows = [line for line in lines[head + 1:]
                if re.match(r"^\S.*\s\d+\s+(\d+\.\d\d [+-]\d+\.\d%|-)\s", line)]
        self.assertEqual([r for r in rows if not r.startswith(("vdiv", "vmul"))],
                         [r for r in rows if any(r.startswith(f + "  ") for f in FORMS)])
        self.assertEqual(len([r for r in rows if not r.startswith(("vdiv", "vmul"))]), len(FORMS))
        # "n/a" where no multiplication matches the row (integers, the multiplications), never
        # the "-" of a figure not measured; a number or "-" for the other divisions.
        self.assertIn("reciprocal throughput (cycles)", lines[head])
        # judged on a core's cycles; an emulator's counter counts none
        self.assertRegex(result.stdout, r"(?m)^The core's other thread: (quiet|busy|not judged)"
                         if EMULATOR else r"(?m)^The core's other thread: (quiet|busy)")
        integer = INTEGER
        for row in rows:
            form = re.match(r"^(.*?)\s+\d+\s", row).group(1)
            if form in integer or form.startswith(("mul", "vmul", "fmul")):
                self.assertEqual(row.split()[-1], "n/a", row)
            else:
                self.assertRegex(row.split()[-1], r"^(\d+\.\d|-)$", row)
        self.assertIn(f"The passes are not measured: no divbench at {os.devnull} (", result.stdout)
        self.assertEqual(result.returncode, 1)
        self.assertIn("divbench-costs: cannot run divbench", result.stderr)


@unittest.skipIf(FAKE is None, "a program under qemu-user cannot start the target's programs")
class Passes(unittest.TestCase):
    """The passes of a fake divbench whose counts the test chooses."""

    def setUp(self):
        # The fake's state apart from the fake itself, which reads a file of its own name there.
        self.top = tempfile.mkdtemp()
        self.dir = os.path.join(self.top, "state")
        os.mkdir(self.dir)
        self.fake = os.path.join(self.top, "divbench" + (".exe" if WINDOWS else ""))
        shutil.copy(FAKE, self.fake)
        self.env = dict(os.environ, DIVBENCH_FAKE_DIR=self.dir)
        self.counts = [(3_500_000 + 1000 * i, 3_400_000 - 1000 * i) for i in (3, -2, 0, 1, -1, 2, -3)]
        with open(os.path.join(self.dir, "script"), "w") as f:
            f.writelines(f"{a} {b}\n" for a, b in self.counts)

    def tearDown(self):
        shutil.rmtree(self.top)

    def test_passes_beside_the_divider(self):
        cpu = first_cpu()
        result = run("--format=json", "--divider", f"--cpu={cpu}", "--divbench=" + self.fake,
                     env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        with open(os.path.join(self.dir, "log")) as f:
            log = f.read().split()
        self.assertEqual(log[0::3], ["divbench"] * 7)  # seven runs...
        if not WINDOWS:
            self.assertEqual(set(log[1::3]), {str(cpu)})  # ...on the CPU asked for
        tick = report["cycles_per_tick"]["median"]  # the passes' ticks in cycles
        # The divider on the passes' operands, three runs before each pass's run and after the
        # last: cycles per division of the grid, near the divider's on fixed operands (a grid
        # counted as a row would read 1024 times too high).
        grid = report["passes_operands"]
        self.assertEqual(len(grid["runs"]), 24)
        self.assertAlmostEqual(grid["median"], statistics.median(grid["runs"]), places=3)
        if not EMULATOR:
            self.assertLess(abs(math.log(grid["median"] / report["forms"][0]["throughput"]["median"])),
                            math.log(2), report)
        self.assertEqual([f["form"] for f in report["forms"]], [DIVIDER])  # --divider's one row
        divider = report["forms"][0]
        passes = {p["pass"]: p for p in report["passes"]}
        self.assertEqual(list(passes), ["float", "Double"])
        # the median of each pass's seven counts
        for label, median in (("float", 3_500_000), ("Double", 3_400_000)):
            wanted = median * tick / 1024 / 1024
            # (every figure printed with four decimals)
            self.assertAlmostEqual(passes[label]["cycles_per_division"], wanted, delta=5e-4)
            # beside the divider's median run on the passes' own operands, the fixed ones' shown
            grid = report["passes_operands"]["median"]
            self.assertEqual(passes[label]["divider"], grid)
            self.assertEqual(passes[label]["fixed_operands"], divider["throughput"]["median"])
            multiple = wanted / grid
            self.assertAlmostEqual(passes[label]["multiple"], multiple, delta=5e-4)
            # The interval of seven runs is their lowest and highest multiple.
            counts = [c for c, _ in self.counts] if label == "float" else [d for _, d in self.counts]
            low, high = (c * tick / 1024 / 1024 / grid for c in (min(counts), max(counts)))
            self.assertAlmostEqual(passes[label]["low"], low, delta=5e-4)
            self.assertAlmostEqual(passes[label]["high"], high, delta=5e-4)
            bound = ("the divider's figure or the passes' read wrong: measure again" if multiple < 0.9
                     else "bound by the divider" if 0.9 <= low and high <= 1.1
                     else "bound by other work than the divider" if low > 1.1 else "not judged")
            if not passes[label]["bound"].startswith("not judged: other work took") and \
                    not passes[label]["bound"].startswith("not judged: the hypervisor took"):
                self.assertTrue(passes[label]["bound"].startswith(bound), passes[label])

    def test_table_line_of_each_pass(self):
        result = run("--divider", f"--cpu={first_cpu()}", "--divbench=" + self.fake, env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The verdict first: the passes' lines before the table, after nothing but the
        # self-check's warning where the conversion did not hold.
        before = result.stdout.split("\nform ")[0]
        self.assertRegex(before, r"^(Self-check: [^\n]*not reliable[^\n]*\n(    [^\n]*\n)*)?float pass: ")
        self.assertIn("\nDouble pass: ", before)
        for label in ("float", "Double"):
            self.assertRegex(result.stdout, rf"(?m)^{label} pass: \d+\.\d\d cycles per division,"
                             rf" \d+\.\d\d × {DIVIDER}'s median run of \d+\.\d{{4}} cycles of"
                             r" reciprocal throughput on the passes' operands \(its runs \d+\.\d\d to"
                             r" \d+\.\d\d\): (bound by|the divider's figure|not judged)")

    def test_the_json_in_a_file_beside_the_table(self):
        path = os.path.join(self.top, "costs.json")
        result = run("--divider", f"--cpu={first_cpu()}", "--divbench=" + self.fake,
                     f"--json={path}", env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(" pass: ", result.stdout)
        with open(path) as f:
            report = json.load(f)
        self.assertEqual((report["program"], report["divider"]), ("divbench-costs", DIVIDER))
        self.assertEqual(json_keys.undocumented(report), [])  # with the passes
        fixed = report['forms'][0]['throughput']['median']
        median = report["passes_operands"]["median"]
        # the table's measurements, on the passes' operands and on fixed ones
        self.assertRegex(" ".join(result.stdout.split()),
                         rf"its median run takes {median:.4f} cycles .* on the table's fixed"
                         rf" operands {fixed:.4f};")
        # Each pass line names the figure its multiple is taken against, that figure is the one
        # divbench-run reads, and its verdict agrees with the interval it prints.
        for line in (l for l in result.stdout.splitlines() if " pass: " in l):
            found = re.search(r": (\d+\.\d\d) cycles per division, (\d+\.\d\d) × \S+ median"
                              r" run of (\d+\.\d{4}) cycles of reciprocal throughput on the"
                              r" passes' operands \(its runs"
                              r" (\d+\.\d\d) to (\d+\.\d\d)\): (.*)$", line)
            self.assertTrue(found, line)
            cycles, multiple, figure, low, high = map(float, found.groups()[:5])
            self.assertEqual(figure, float(f"{median:.4f}"), line)
            # both printed to hundredths: the multiple's own rounding and the cycles' over figure
            self.assertAlmostEqual(multiple, cycles / figure, delta=0.005 + 0.005 / figure + 1e-9)
            bound = found.group(6)
            if not bound.startswith(("not judged: other work", "not judged: the hypervisor")):
                self.assertEqual(bound.startswith("bound by the divider"),
                                 multiple >= 0.9 and 0.9 <= low and high <= 1.1, line)
                self.assertEqual(bound.startswith("bound by other work"),
                                 multiple >= 0.9 and low > 1.1, line)
        for p in report["passes"]:
            self.assertEqual(p["divider"], median)
        # A path that cannot be written is found before anything is measured: no table.
        for path, why in ((f"{self.top}/no/such/dir/costs.json", "No such file or directory"),
                          (self.top, "Is a directory")):
            result = run("--divider", "--no-passes", f"--json={path}")
            self.assertEqual((result.returncode, result.stdout), (1, ""))
            self.assertEqual(result.stderr, f"divbench-costs: cannot write {path}: {why}\n")

    @unittest.skipIf(WINDOWS, "Wine passes no signal to a program it runs")
    def test_a_signal_stops_the_divbench_it_runs(self):
        with open(os.path.join(self.dir, "rules"), "w") as f:
            f.write("divbench sleep-at 1 30\n")
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                os.remove(os.path.join(self.dir, "log")) if os.path.exists(
                    os.path.join(self.dir, "log")) else None
                os.remove(os.path.join(self.dir, "position")) if os.path.exists(
                    os.path.join(self.dir, "position")) else None
                costs = subprocess.Popen([*EMULATOR, COSTS, "--divider", "--divbench=" + self.fake],
                                         env=self.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True)
                runs = []
                for _ in range(400):  # its divbench is running once it has logged its start
                    if os.path.exists(os.path.join(self.dir, "log")):
                        runs = children(costs.pid)
                        if runs:
                            break
                    time.sleep(0.025)
                self.assertTrue(runs, "divbench-costs started no divbench")
                costs.send_signal(number)
                out, err = costs.communicate(timeout=20)
                self.assertEqual((costs.returncode, out), (128 + number, ""), err)
                self.assertEqual(err, "divbench-costs: stopped by a signal; nothing is written\n")
                self.assertEqual(alive(runs), [])

    def test_a_divbench_that_fails_is_an_error(self):
        with open(os.path.join(self.dir, "rules"), "w") as f:
            f.write("divbench exit-at 3 4\n")
        result = run("--divider", f"--cpu={first_cpu()}", "--divbench=" + self.fake, env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("exited with status 4", result.stderr)
        self.assertIn("The passes are not measured:", result.stdout)
        self.assertNotIn(" pass: ", result.stdout)


@unittest.skipIf(WINDOWS, "on Windows divbench-costs says it does not run llvm-mca")
class Model(unittest.TestCase):
    """llvm-mca's figures beside the measured ones, from fake llvm-mca scripts on a PATH of the
    test's own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def fake_mca(self, script, name="llvm-mca", version="17.0.6"):
        """A fake llvm-mca NAME: `--version` says VERSION, a processor "bogus" it does not know,
        and anything else runs SCRIPT. The PATH holds the test's directory alone."""
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f'if [ "$1" = --version ]; then echo "LLVM (http://llvm.org/):";'
                    f' echo "  LLVM version {version}"; echo "  Host CPU: testhost"; exit 0; fi\n'
                    "case \"$2\" in -mcpu=bogus) echo \"'bogus' is not a recognized processor"
                    " for this target (ignoring processor)\" >&2;; esac\n" + script)
        os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)
        return dict(os.environ, PATH=self.dir)  # the scripts name every other program whole

    def test_model_columns_beside_the_measurement(self):
        # 16,000 cycles for 1,000 iterations of 16 instructions: 1 cycle each; the arguments
        # noted, and the input the kernel's body with its operands made registers.
        env = self.fake_mca(f'echo "$@" > {self.dir}/arguments; /bin/cat "$4" > {self.dir}/input\n'
                            'echo "Iterations: 1000"; echo "Total Cycles: 16000"\n')
        result = run("--model-cpu=testcpu", "--divider", "--no-passes", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        head = next(i for i, l in enumerate(lines) if l.startswith("form "))
        self.assertTrue(lines[head].endswith("  model latency  model throughput"), lines[head])
        self.assertRegex(lines[head + 1], rf"^{re.escape(DIVIDER)}\s.*\s1\.00\s+1\.00$")
        self.assertIn(f"Model: llvm-mca of LLVM 17.0.6 ({self.dir}/llvm-mca), modelling testcpu.",
                      lines)
        with open(os.path.join(self.dir, "arguments")) as f:
            arguments = f.read().split()
        self.assertIn("-mcpu=testcpu", arguments)
        self.assertIn("-iterations=1000", arguments)
        with open(os.path.join(self.dir, "input")) as f:
            body = f.read()
        self.assertNotIn("%[", body)
        self.assertNotIn("%%", body)
        report = json.loads(run("--model", "--divider", "--no-passes", "--format=json",
                                env=env).stdout)
        self.assertEqual(report["forms"][0]["model"], {"latency": 1.0, "throughput": 1.0,
                                                       "why": None})
        self.assertEqual(report["model"], {"llvm_mca": f"{self.dir}/llvm-mca",
                                           "llvm_version": "17.0.6", "asked": "native",
                                           "cpu": "testhost", "why": None})
        self.assertEqual(json_keys.undocumented(report), [])

    def test_the_newest_llvm_mca_or_the_one_named(self):
        cycles = 'echo "Total Cycles: {}"\n'
        self.fake_mca(cycles.format(16000), "llvm-mca", "14.0.6")
        self.fake_mca(cycles.format(32000), "llvm-mca-19", "19.1.7")
        env = self.fake_mca(cycles.format(48000), "llvm-mca-9", "9.0.1")
        result = run("--model", "--divider", "--no-passes", env=env)
        self.assertIn(f"Model: llvm-mca of LLVM 19.1.7 ({self.dir}/llvm-mca-19), modelling testhost"
                      " (asked: native).", result.stdout)
        self.assertRegex(result.stdout, r"\s2\.00\s+2\.00\n")
        named = os.path.join(self.dir, "llvm-mca-9")
        result = run("--model", f"--llvm-mca={named}", "--divider", "--no-passes", env=env)
        self.assertIn(f"Model: llvm-mca of LLVM 9.0.1 ({named}),", result.stdout)
        result = run(f"--llvm-mca={self.dir}/none", "--divider", "--no-passes", env=env)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(f"divbench-costs: cannot run llvm-mca ({self.dir}/none): No such file or"
                         " directory\n", result.stderr)

    def test_an_unknown_processor_is_a_usage_error(self):
        env = self.fake_mca('echo "Total Cycles: 16000"\n')
        result = run("--model-cpu=bogus", "--divider", "--no-passes", env=env)
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertEqual(result.stderr.splitlines(), [
            f"divbench-costs: llvm-mca ({self.dir}/llvm-mca) does not know the processor 'bogus';"
            f" '{self.dir}/llvm-mca -mtriple={TRIPLE} -mcpu=help' lists those it knows",
            "Try 'divbench-costs --help'."])

    def test_no_llvm_mca_is_a_line_not_a_fault(self):
        env = dict(os.environ, PATH=self.dir)
        result = run("--model", "--divider", "--no-passes", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Model: none (no llvm-mca or llvm-mca-N on PATH; --llvm-mca=PATH names one).",
                      result.stdout.splitlines())

    def test_one_run_of_llvm_mca_a_batch(self):
        # A fake that answers every code region of its input (1 cycle an instruction), noting
        # each call; then one that refuses an input of regions, where each form runs alone.
        answer = (f'echo call >> {self.dir}/calls\n'
                  'n=$(/bin/grep -c LLVM-MCA-BEGIN "$4")\n'
                  'if [ "$n" -gt 0 ]; then i=0; while [ $i -lt $n ]; do'
                  ' echo "[$i] Code Region - r$i"; echo "Total Cycles: 16000"; i=$((i+1)); done\n'
                  'else echo "Total Cycles: 16000"; fi\n')
        for script, most in ((answer, 3), ('/bin/grep -q LLVM-MCA-BEGIN "$4" && exit 1\n' + answer,
                                           None)):
            env = self.fake_mca(script)
            report = json.loads(run("--model", "--no-passes", "--format=json", env=env).stdout)
            with open(os.path.join(self.dir, "calls")) as f:
                calls = len(f.read().split()) - 1  # the first asks whether it knows the processor
            os.remove(os.path.join(self.dir, "calls"))
            forms = report["forms"]
            for form in forms:
                self.assertEqual(form["model"], {"latency": 1.0, "throughput": 1.0, "why": None},
                                 form["form"])
            if most:  # a batch for each processor feature the forms need: none, AVX, AVX-512
                self.assertLessEqual(calls, most)
            else:  # the batches refused (before the call is noted), then each form's loops
                self.assertEqual(calls, 2 * len(forms))

    def test_a_failing_llvm_mca_says_what_failed(self):
        path = os.path.join(self.dir, "broken")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(path, 0o755)
        result = run(f"--llvm-mca={path}", "--divider", "--no-passes")
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, f"divbench-costs: cannot run llvm-mca ({path}): asked its"
                         " --version, it exited with status 1\n")

    def test_a_form_llvm_mca_cannot_model(self):
        env = self.fake_mca('echo "error: found an unsupported instruction" >&2; exit 1\n')
        result = run("--model", "--divider", "--no-passes", env=env)
        self.assertIn(f"Model: {DIVIDER} not modelled: error: found an unsupported instruction",
                      result.stdout)
        self.assertRegex(result.stdout, r"\s-\s+-\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
