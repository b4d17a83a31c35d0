#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box tests of divbench-summary.

Usage: summary_test.py LINE_END SUMMARY_COMMAND... -- DIVBENCH_COMMAND...
Each command may begin with an emulator and its arguments. LINE_END is the target's end of a
line of text output: lf, or crlf on Windows, where every line the summary writes must end so.
"""
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

import json_keys
import wine_start

split = sys.argv.index("--")
CRLF = sys.argv[1] == "crlf"
SUMMARY = sys.argv[2:split]
DIVBENCH = sys.argv[split + 1:]

HEADER = "label  runs  min  median  max  spread  iqr  outliers  ticks/division"
ONE_SESSION = ("Double/float of the machine, with sessions as units: cannot tell from one session,"
               " whose runs see the machine's state of its few seconds; it takes 6 sessions or"
               " more: divbench-run --sessions=10 spreads them over minutes")
RULE = "a verdict needs a 95% interval that leaves out 1 and a ratio more than 1% from 1 (--threshold)"


def summary(*args, stdin=b"", stdout=subprocess.PIPE, cwd=None, wide=True):
    """Runs the summary (with --wide, one line a row and a sentence, unless `wide` is false);
    on Windows checks that every line it wrote ends in CRLF, and gives the output with LF ends,
    as the expectations are written."""
    result = wine_start.run([*SUMMARY, *(["--wide"] if wide else []), *args], CRLF, input=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, timeout=120, cwd=cwd)
    if CRLF:
        for name in ("stdout", "stderr"):
            text = getattr(result, name) or b""
            if text.replace(b"\r\n", b"").count(b"\n"):
                raise AssertionError(f"a line of {name} ends without CR: {text!r}")
            setattr(result, name, text.replace(b"\r\n", b"\n"))
    return result


def json_summary(*args, stdin=b""):
    result = summary("--format=json", *args, stdin=stdin)
    if result.returncode:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)


def runs(*pairs):
    """Report lines of divbench runs, each a (float count, Double count) pair."""
    return "".join(f"float\t{f}\nDouble\t{d}\n" for f, d in pairs).encode()


def in_files(directory, *contents):
    paths = []
    for i, content in enumerate(contents):
        paths.append(os.path.join(directory, f"group{i}"))
        with open(paths[-1], "wb") as out:
            out.write(content)
    return paths


def details(lines):
    """The lines of a summary's text after its answer: the verdict block that leads it, which
    ends with a blank line, left out."""
    if lines and lines[0].startswith(("Double/float of the machine", "compared with ")):
        return lines[lines.index("") + 1:]
    return lines


def table(*rows):
    """The expected output, from rows already aligned as the tool aligns them."""
    return "".join(row + "\n" for row in rows).encode()


class Summary(unittest.TestCase):
    def test_exact_summaries(self):
        million = 1048576
        cases = [
            ("one run", b"float\t3145728\n", table(
                "label  runs      min   median      max  spread   iqr  outliers  ticks/division",
                "float     1  3145728  3145728  3145728    0.0%  0.0%         0           3.000")),
            # np.percentile([10, 20, 30], (25, 75)) = 15, 25: an IQR of 10 over a median of 20
            ("odd runs: the middle count", b"float\t30\nfloat\t10\nfloat\t20\n", table(
                "label  runs  min  median  max  spread    iqr  outliers  ticks/division",
                "float     3   10      20   30  100.0%  50.0%         0           0.000")),
            # np.percentile([1, 2, 5, 100], (25, 75)) = 1.75, 28.75: 27 over 3.5
            ("even runs: the mean of the middle two, .5 between integers",
             b"x\t1\nx\t5\nx\t2\nx\t100\n", table(
                 "label  runs  min  median  max   spread     iqr  outliers  ticks/division",
                 "x         4    1     3.5  100  2828.6%  771.4%         0           0.000")),
            ("even runs whose middle two have an integer mean", b"x\t4\nx\t2\n", table(
                "label  runs  min  median  max  spread    iqr  outliers  ticks/division",
                "x         2    2       3    4   66.7%  33.3%         0           0.000")),
            ("labels in first-seen order, and the ratio line",
             f"Double\t{4 * million}\nfloat\t{2 * million}\nDouble\t{4 * million}\n".encode(),
             table(ONE_SESSION,
                   "Double/float per run: 2.000, no 95% interval from fewer than 6 runs, 1 run,"
                   " sign test p = 1: no difference shown in these runs", RULE, "",
                   "label   runs      min   median      max  spread   iqr  outliers  ticks/division",
                   "Double     2  4194304  4194304  4194304    0.0%  0.0%         0           4.000",
                   "float      1  2097152  2097152  2097152    0.0%  0.0%         0           2.000",
                   "Double/float median ratio: 2.000")),
            ("CRLF line ends, blank and comment lines", b"\r\nfloat\t7\r\n\n# a comment\r\n  \n"
             b"#float\t1000\nfloat\t8\r\n\n", table(
                 "label  runs  min  median  max  spread   iqr  outliers  ticks/division",
                 "float     2    7     7.5    8   13.3%  6.7%         0           0.000")),
            ("a UTF-8 byte-order mark before the first label", b"\xef\xbb\xbffloat\t7\nfloat\t8\n",
             table("label  runs  min  median  max  spread   iqr  outliers  ticks/division",
                   "float     2    7     7.5    8   13.3%  6.7%         0           0.000")),
            ("INT64_MIN with INT64_MAX: exact median, no overflow, no spread about a median below 0",
             b"w\t-9223372036854775808\nw\t9223372036854775807\n", table(
                 "label  runs                   min  median                  max  spread  iqr"
                 "  outliers  ticks/division",
                 "w         2  -9223372036854775808    -0.5  9223372036854775807     n/a  n/a"
                 "         0           0.000")),
            ("the two largest counts: exact median beyond a double's precision",
             b"w\t9223372036854775807\nw\t9223372036854775806\n", table(
                 "label  runs                  min                 median                  max"
                 "  spread   iqr  outliers     ticks/division",
                 "w         2  9223372036854775806  9223372036854775806.5  9223372036854775807"
                 "    0.0%  0.0%         0  8796093022208.000")),
            ("a negative median: no spread, and no -0", b"n\t-5\nn\t-2\nn\t-1\nn\t-8\n", table(
                "label  runs  min  median  max  spread  iqr  outliers  ticks/division",
                "n         4   -8    -3.5   -1     n/a  n/a         0           0.000")),
            ("a UTF-8 label, aligned by its characters", "fl\u00e9at\t7\nx\t8\n".encode(), table(
                "label  runs  min  median  max  spread   iqr  outliers  ticks/division",
                "fl\u00e9at     1    7       7    7    0.0%  0.0%         0           0.000",
                "x         1    8       8    8    0.0%  0.0%         0           0.000")),
            ("a zero median has no spread", b"z\t0\nz\t0\nz\t5\n", table(
                "label  runs  min  median  max  spread  iqr  outliers  ticks/division",
                "z         3    0       0    5     n/a  n/a         0           0.000")),
            # np.percentile(range(1, 21) + [1000], (25, 75)) = 6, 16: 1000 lies beyond 16 + 30
            ("a far outlier", b"".join(b"t\t%d\n" % c for c in [11, 3, 17, 8, 1000, 14, 5, 20, 9, 2,
                                                                16, 12, 7, 19, 4, 13, 1, 18, 10, 6,
                                                                15]), table(
                "label  runs  min  median   max   spread    iqr  outliers  ticks/division",
                "t        21    1      11  1000  9081.8%  90.9%         1           0.000")),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertNotIn(b"drifts", result.stderr)
                self.assertEqual(result.stdout.decode(), expected.decode())
                self.assertEqual(result.returncode, 0)

    def test_histogram(self):
        counts = [100, 100, 101, 105, 109, 110, 199, 200]
        given = "".join(f"float\t{c}\n" for c in counts).encode()
        result = summary("--histogram", stdin=given)
        self.assertEqual(result.returncode, 0, result.stderr)
        bar = "#" * 40
        self.assertEqual(result.stdout.decode().split("\n\n", 1)[1], table(
            "float",
            f"  100  ..  109  5  {bar}",
            "  110  ..  119  1  ########",
            "  120  ..  129  0",
            "  130  ..  139  0",
            "  140  ..  149  0",
            "  150  ..  159  0",
            "  160  ..  169  0",
            "  170  ..  179  0",
            "  180  ..  189  0",
            "  190  ..  200  2  ################").decode())

    def test_histogram_of_a_narrow_range_has_a_bin_per_value(self):
        result = summary("--histogram", stdin=b"a\t7\na\t7\na\t9\n")
        self.assertEqual(result.stdout.decode().split("\n\n", 1)[1], table(
            "a", "  7  ..  7  2  " + "#" * 40, "  8  ..  8  0", "  9  ..  9  1  " + "#" * 20
        ).decode())

    def test_files_and_stdin_in_turn(self):
        with tempfile.TemporaryDirectory() as directory:
            first = os.path.join(directory, "first")
            with open(first, "wb") as out:
                out.write(b"float\t1\n")
            result = summary(first, "-", first, stdin=b"float\t2\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"\nfloat     3    1       1    2", result.stdout)

    def test_wildcards_in_names_expand_on_windows_alone(self):
        # cmd passes "*.txt" as it stands and a Windows program expands it; on Unix the shell
        # expands it, and a program given "*.txt" has a file of that name to open.
        with tempfile.TemporaryDirectory() as directory:
            for name, count in (("a.txt", 1), ("b.txt", 5), ("c.dat", 900)):
                with open(os.path.join(directory, name), "wb") as out:
                    out.write(f"float\t{count}\n".encode())
            pattern = summary("*.txt", cwd=directory)
            named = summary("a.txt", "b.txt", cwd=directory)
        self.assertEqual((named.returncode, named.stderr), (0, b""))
        if CRLF:
            self.assertEqual((pattern.returncode, pattern.stderr), (0, b""))
            self.assertEqual(pattern.stdout, named.stdout)
        else:
            self.assertEqual((pattern.returncode, pattern.stdout), (1, b""))
            self.assertEqual(pattern.stderr, b"divbench-summary: *.txt: No such file or directory\n")

    def test_help_and_version(self):
        version = summary("--version")
        self.assertEqual((version.returncode, version.stderr), (0, b""))
        self.assertEqual(version.stdout.decode(), f"divbench-summary {os.environ['DIVBENCH_VERSION']}\n"
                         "Copyright (c) 2026 The divbench authors\n"
                         "Licence: MIT <https://opensource.org/licenses/MIT>\n")
        for option in ("--help", "-h", "--he"):
            with self.subTest(option):
                helped = summary(option)
                self.assertEqual((helped.returncode, helped.stderr), (0, b""))
                text = helped.stdout.decode()
                self.assertTrue(text.startswith("usage: divbench-summary [OPTION]... [FILE]...\n"))
                self.assertEqual([line for line in text.splitlines() if len(line) > 80], [])
                for needed in ("--compare", "--cycles-per-tick=R", "--format=FORMAT",
                               "(default: table)", "--histogram", "--paired", "--unpaired",
                               "--threshold=PCT", "(default: 1)",
                               "(default: off)", "--version", "Exit status:", "65536 bytes",
                               "man divbench-summary"):
                    self.assertIn(needed, text)

    def test_options_as_getopt_long_reads_them(self):
        given = runs((10, 11), (20, 22))
        cases = [  # arguments, the same output as these
            (["--format", "json"], ["--format=json"]),
            (["--fo=json", "--hist"], ["--format=json", "--histogram"]),
            (["-", "--histogram"], ["--histogram"]),  # options after a FILE, as GNU permutes
            (["--format=json", "--format=table"], []),  # the last one counts
        ]
        for arguments, same_as in cases:
            with self.subTest(arguments):
                got, want = summary(*arguments, stdin=given), summary(*same_as, stdin=given)
                self.assertEqual((got.returncode, got.stderr), (0, b""))
                self.assertEqual(got.stdout, want.stdout)

    def test_usage_errors(self):
        cases = [
            (["--format=yaml"], "invalid format 'yaml'; use table, json or html"),
            (["--format"], "option '--format' needs a value"),
            (["--histogram=3"], "option '--histogram' takes no value"),
            (["--histogramm"], "unknown option '--histogramm'"),
            (["--h"], "ambiguous option '--h': '--histogram', '--help'"),
            (["--c", "-"], "ambiguous option '--c': '--compare', '--cycles-per-tick'"),
            (["-x"], "unknown option '-x'"),
            ([""], "an empty FILE name; name a file, or '-' for standard input"),
            (["-", "-"], "standard input ('-') is named twice; it can be read only once"),
            (["--compare", "-", "-"], "standard input ('-') is named twice; it can be read only once"),
            (["--compare"], "--compare needs two FILEs or more"),
            (["--compare", "-"], "--compare needs two FILEs or more"),
            # a short option's fault named by the option, in a cluster and after a FILE too
            (["-xy", "-"], "unknown option '-x'"),
            (["-", "-xy"], "unknown option '-x'"),
            (["--histogram", "-ab"], "unknown option '-a'"),
            (["--help=3"], "option '--help' takes no value"),
            (["--paired", "-"], "--paired needs --compare"),
            (["--unpaired", "-"], "--unpaired needs --compare"),
            (["--compare", "--paired", "--unpaired", "-", "x"], "--paired and --unpaired exclude each other"),
            (["--threshold"], "option '--threshold' needs a value"),
        ] + [
            ([f"--cycles-per-tick={value}"], f"invalid cycles per tick '{value}'; use a decimal"
             " number above 0, such as 1.1732, small enough that cycles per division stay finite")
            # the last: 1e308, which is finite, but whose cycles per division would not be
            for value in ("0", "0.0", "-1", "abc", "1e3", "1.2.3", ".", "inf", "nan", "", "0x1p0",
                          "1" + "0" * 308)
        ] + [
            ([f"--threshold={value}"], f"invalid threshold '{value}'; use a percentage from 0 up"
             " to 100, such as 1 or 0.5")
            for value in ("-1", "100", "150", "1%", "abc", "", "1e1")
        ]
        for arguments, message in cases:
            with self.subTest(arguments):
                result = summary(*arguments, stdin=runs((1, 2)))
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(), f"divbench-summary: {message}\n"
                                 "Try 'divbench-summary --help'.\n")

    def test_cycles_per_division_from_the_clock(self):
        given = runs((3145728, 4194304), (3145728, 4194304))
        result = summary("--cycles-per-tick", "1.5", stdin=given)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(details(result.stdout.decode().splitlines())[:4], [
            "label   runs      min   median      max  spread   iqr  outliers  ticks/division"
            "  cycles/division",
            "float      2  3145728  3145728  3145728    0.0%  0.0%         0           3.000"
            "            4.500",
            "Double     2  4194304  4194304  4194304    0.0%  0.0%         0           4.000"
            "            6.000",
            "cycles per tick: 1.5000, as given"])
        labels = json_summary("--cycles-per-tick=1.25", stdin=given)["labels"]
        self.assertEqual([l["cycles_per_division"] for l in labels], [3.75, 5.0])
        self.assertNotIn("cycles_per_division", json_summary(stdin=given)["labels"][0])
        self.assertNotIn(b"cycles", summary(stdin=given).stdout)

    def test_cycles_per_tick_from_the_rounds(self):
        # Each round's figure, as divbench-run writes it; the median of them, unless given.
        figures = (1.25, 1.6, 1.62, 1.61, 1.9, 1.605)
        rounds = "".join(f"# round: {k} position: 1/1 cycles-per-tick: {r}\nfloat\t3145728\n"
                         f"Double\t4194304\n" for k, r in enumerate(figures, 1))
        given = (f"# run-id: abc\n{rounds}# round: 7 position: 1/1 cycles-per-tick: none\n"
                 "float\t3145728\nDouble\t4194304\n").encode()
        result = summary(stdin=given)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = details(result.stdout.decode().splitlines())
        # 1.25 reads low against the densest figures, 1.6 to 1.62: left out, and said so; 1.9,
        # above them, is no interrupted chain and stays
        self.assertEqual(lines[1].split()[-1], "4.830")  # 3 ticks per division times 1.61
        self.assertEqual(lines[3], "cycles per tick: 1.6100, the median of 5 rounds' figures,"
                                   " 1.6000 to 1.9000; 1 of 6 rounds' figures read low and are"
                                   " left out")
        self.assertIn(b"warning: 1 of 6 rounds' clock figures read low (1.2500 to below 1.5593,"
                      b" against 1.6075 for the densest of them) and are left out of the cycles"
                      b" per tick: a chain that other work interrupts reads low", result.stderr)
        # Where divbench-run's records tell the cause, the warning names it: sharing where they
        # saw it (or warned of it, which a share rounded to its limit may hide), an interruption
        # where a chain read below half the densest figure, a clock that slowed only otherwise.
        quiet = b"# other-work: 0.0% of CPU 3's time\n# steal: 0.0% of CPU 3's time\n"
        deep = given.replace(b"cycles-per-tick: 1.25\n", b"cycles-per-tick: 0.7\n")
        for record, rounds_given, cause in (
                (b"# other-work: 12.5% of CPU 3's time\n", given,
                 b"other work shared the pinned CPU (12% of its time went to other work, 0% to"),
                (b"# steal: 1.0% of CPU 3's time (warning: the hypervisor took 1.0% of CPU 3's"
                 b" time while the runs ran (steal time): they were interrupted)\n", given,
                 b"other work shared the pinned CPU (0% of its time went to other work, 1% to the"
                 b" hypervisor)"),
                (quiet, given, b"no other work was seen on the pinned CPU, so the core's clock slowed"),
                (quiet, deep, b"little other work was seen on the pinned CPU (0% of its time went"
                 b" to other work, 0% to the hypervisor), yet a chain read below half the densest"
                 b" figure, which only an interruption does")):
            with self.subTest(record=record, rounds=rounds_given == deep):
                self.assertIn(cause, summary(stdin=record + rounds_given).stderr)
        self.assertIn(b"warning: divbench-clock's sound figures vary by 18.7% over the rounds"
                      b" (1.6000 to 1.9000): the core's clock changed", result.stderr)
        document = json_summary(stdin=given)
        self.assertEqual(document["paired"][0]["cycles_per_tick"], {
            "figure": 1.61, "given": False, "rounds": 5, "low": 1.6, "high": 1.9, "read_low": 1})
        self.assertEqual(document["inputs"], [{"file": "stdin", "metadata": {"run-id": "abc"},
                                               "rounds": 7}])
        overridden = details(summary("--cycles-per-tick=2", stdin=given).stdout.decode().splitlines())
        self.assertEqual(overridden[1].split()[-1], "6.000")
        self.assertEqual(overridden[3], "cycles per tick: 2.0000, as given")
        # A round's figure is one that --cycles-per-tick takes: the largest that keeps cycles
        # per division finite reads, and nothing beyond it does.
        most = "1" + "0" * 295  # below 2^1024 / 2^43, about 2.04e295
        top = "".join(f"# round: {k} position: 1/1 cycles-per-tick: {most}\n" + runs((2**62, 2**62)).decode()
                      for k in range(1, 6)).encode()
        figure = json_summary(stdin=top)["labels"][0]["cycles_per_division"]
        self.assertAlmostEqual(figure / (2**42 * 1e295), 1)

    def test_cycles_per_division_round_by_round(self):
        # Each run's ticks times its own round's figure, over the rounds whose figure is sound:
        # the interrupted round 7 (a figure read low, a run slowed by the same spell) is left
        # out, and the median product is not the median ticks times the median figure (3.900).
        rounds = [(1.30, 3.0), (1.30, 3.0), (1.30, 3.0), (1.30, 3.1), (1.30, 3.1), (1.35, 2.9),
                  (0.60, 6.0)]
        given = "".join(f"# round: {k} position: 1/1 cycles-per-tick: {f:.4f}\n"
                        f"float\t{round(t * 2**20)}\nDouble\t{round(t * 2**20)}\n"
                        for k, (f, t) in enumerate(rounds, 1)).encode()
        labels = json_summary(stdin=given)["labels"]
        products = sorted(f * round(t * 2**20) / 2**20 for f, t in rounds[:6])
        self.assertAlmostEqual(labels[0]["cycles_per_division"], (products[2] + products[3]) / 2,
                               places=12)
        self.assertIn(b"float      7  3040870  3145728  6291456", summary(stdin=given).stdout)
        self.assertIn(b" 3.907\n", summary(stdin=given).stdout)

    def test_passes_beside_the_divider_its_header_records(self):
        # Six rounds at 1.25 cycles a tick: the float pass at 3.2 ticks a division, 4.00 cycles,
        # the Double pass at 4.0 ticks, 5.00 cycles; the divider at 4.0000 cycles.
        rounds = "".join(f"# round: {k} position: 1/1 cycles-per-tick: 1.2500\n"
                         f"float\t{round(3.2 * 2**20)}\nDouble\t{round(4.0 * 2**20)}\n"
                         for k in range(1, 7))
        given = ("# divider: fdiv d 4.0000\n" + rounds).encode()
        lines = summary(stdin=given).stdout.decode().splitlines()
        self.assertIn("float pass: 4.00 cycles per division, 1.00 × fdiv d's reciprocal"
                      " throughput: bound by the divider", lines)
        self.assertIn("Double pass: 5.00 cycles per division, 1.25 × fdiv d's reciprocal"
                      " throughput: bound by other work than the divider", lines)
        labels = json_summary(stdin=given)["labels"]
        self.assertEqual(labels[1]["divider"], {"form": "fdiv d", "throughput": 4.0,
                                                "multiple": 1.25,
                                                "bound": "bound by other work than the divider"})
        # No line without the clock's figures, nor for a divider the header does not give whole.
        unclocked = ("# divider: divsd 4.0000\n" + rounds.replace(" cycles-per-tick: 1.2500", "")
                     .replace("position: 1/1", "position: 1/1 cycles-per-tick: none")).encode()
        self.assertNotIn(b" pass: ", summary(stdin=unclocked).stdout)
        self.assertIsNone(json_summary(stdin=unclocked)["labels"][0]["divider"]["multiple"])
        for header in ("divsd", "divsd 4.0x", "divsd -4", "4.0", "divsd 0", "divsd 4..0", "divsd ."):
            with self.subTest(header):
                text = (f"# divider: {header}\n" + rounds).encode()
                self.assertNotIn(b" pass: ", summary(stdin=text).stdout)
                self.assertNotIn("divider", json_summary(stdin=text)["labels"][0])

    def test_after_a_double_dash_every_argument_is_a_file(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "--histogram"), "wb") as out:
                out.write(b"float\t3\n")
            named = summary("--", "--histogram", cwd=directory)
        self.assertEqual((named.returncode, named.stderr), (0, b""))
        self.assertIn(b"float     1    3       3    3", named.stdout)
        self.assertNotIn(b"..", named.stdout)  # no histogram

    def test_help_and_version_that_cannot_be_written(self):
        for option, what in (("--help", "help"), ("--version", "version")):
            with self.subTest(option), open("/dev/full", "wb") as full:
                result = summary(option, stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), f"divbench-summary: cannot write the {what}:"
                                 " No space left on device\n")


class BadInput(unittest.TestCase):
    def test_a_malformed_line_stops_with_where_and_what(self):
        megabyte = b"float\t" + b"7" * (1 << 20) + b"\n"
        cases = [
            ("a space instead of the tab", b"float 12\n",
             'stdin:1: fields separated by a space, not a tab: "float 12"'),
            ("no tab", b"float\t1\nfloat12\n", 'stdin:2: no tab between label and count: "float12"'),
            ("junk after the digits", b"float\t12x\n", 'stdin:1: junk after the count: "float\\t12x"'),
            ("a plus sign", b"float\t+12\n",
             'stdin:1: count is not a signed decimal number: "float\\t+12"'),
            ("a lone minus", b"float\t-\n",
             'stdin:1: count is not a signed decimal number: "float\\t-"'),
            ("an empty count", b"\nfloat\t\n", 'stdin:2: empty count: "float\\t"'),
            ("an empty label", b"\t12\n", 'stdin:1: empty label: "\\t12"'),
            ("white space in the label", b"fl oat\t12\n",
             'stdin:1: white space in the label: "fl oat\\t12"'),
            ("more than two fields", b"float\t12\t3\n", 'stdin:1: more than two fields: "float\\t12\\t3"'),
            ("a count beyond 64 bits", b"float\t9223372036854775808\n",
             'stdin:1: count does not fit in 64 bits: "float\\t9223372036854775808"'),
            ("a negative count beyond 64 bits", b"float\t-9223372036854775809\n",
             'stdin:1: count does not fit in 64 bits: "float\\t-9223372036854775809"'),
            ("a NUL byte", b"float\t1\x00\xff\n",
             'stdin:1: control character 0x00 at byte 8: "float\\t1\\x00\\xff"'),
            ("DEL", b"fl\x7foat\t1\n", 'stdin:1: control character 0x7f at byte 3: "fl\\x7foat\\t1"'),
            ("a C1 control in UTF-8", b"f\xc2\x85\t1\n",
             'stdin:1: control character 0xc2 at byte 2: "f\\xc2\\x85\\t1"'),
            ("a byte that is not UTF-8", b"fl\xe9at\t1\n",
             'stdin:1: byte not in UTF-8 text 0xe9 at byte 3: "fl\\xe9at\\t1"'),
            ("an overlong UTF-8 form", b"\xc0\xaf\t1\n",
             'stdin:1: byte not in UTF-8 text 0xc0 at byte 1: "\\xc0\\xaf\\t1"'),
            ("a UTF-16 surrogate in UTF-8", b"\xed\xa0\x80\t1\n",
             'stdin:1: byte not in UTF-8 text 0xed at byte 1: "\\xed\\xa0\\x80\\t1"'),
            # Not the end of the input, as the C runtime of Windows would read it in text mode.
            ("a Ctrl-Z", b"float\t1\n\x1a\nfloat\t2\n",
             'stdin:2: control character 0x1a at byte 1: "\\x1a"'),
            ("a megabyte line", megabyte,
             'stdin:1: line longer than 65536 bytes: "float\\t' + "7" * 50 + '..."'),
            # One limit wherever the line falls: first, or after a buffer's worth of lines.
            ("a 120,000-byte line first", b"x" * 119998 + b"\t1\n",
             'stdin:1: line longer than 65536 bytes: "' + "x" * 57 + '..."'),
            ("a 120,000-byte line after 8,000 lines", b"float\t1\n" * 8000 + b"x" * 119998 + b"\t1\n",
             'stdin:8001: line longer than 65536 bytes: "' + "x" * 57 + '..."'),
            ("a line one byte over", b"x" * 65535 + b"\t1\n",
             'stdin:1: line longer than 65536 bytes: "' + "x" * 57 + '..."'),
            ("a long line cut to 60 characters", b"float\t" + b"9" * 70 + b"\n",
             'stdin:1: count does not fit in 64 bits: "float\\t' + "9" * 50 + '..."'),
        ]
        for name, given, message in cases:
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(), f"divbench-summary: {message}\n")

    def test_bad_line_in_a_later_file_writes_no_table(self):
        with tempfile.TemporaryDirectory() as directory:
            good, bad = os.path.join(directory, "good"), os.path.join(directory, "bad")
            with open(good, "wb") as out:
                out.write(b"float\t1\n")
            with open(bad, "wb") as out:
                out.write(b"float\t1\nfloat\t1\nDouble 2\n")
            result = summary(good, bad)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode(),
                         f'divbench-summary: {bad}:3: fields separated by a space, not a tab: "Double 2"\n')

    def test_a_file_is_read_as_its_bytes(self):
        with tempfile.TemporaryDirectory() as directory:
            (path,) = in_files(directory, b"float\t1\r\nfloat\t3\r\n\x1a\r\nfloat\t2\r\n")
            result = summary(path)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode(),
                         f'divbench-summary: {path}:3: control character 0x1a at byte 1: "\\x1a"\n')

    def test_unreadable_files(self):
        with tempfile.TemporaryDirectory() as directory:
            missing = os.path.join(directory, "missing")
            # Windows' C runtime refuses to open a directory rather than to read it.
            cases = [(missing, "No such file or directory"),
                     (directory, "Permission denied" if CRLF else "Is a directory")]
            for path, reason in cases:
                with self.subTest(reason):
                    result = summary(path, stdin=b"float\t1\n")
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                    self.assertEqual(result.stderr.decode(), f"divbench-summary: {path}: {reason}\n")

    def test_the_longest_line_is_read(self):
        for line_end in (b"\n", b"\r\n"):
            with self.subTest(line_end):
                result = summary(stdin=b"float\t1\n" * 9000 + b"x" * 65534 + b"\t1" + line_end)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(b"\n" + b"x" * 65534 + b"     1", result.stdout)

    def test_no_report_line_at_all(self):
        for name, given in (("empty input", b""), ("blank lines only", b"\n\r\n  \n")):
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr, b"divbench-summary: no report lines in the input\n")

    def test_a_lost_summary_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            result = summary(stdin=b"float\t1\n", stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"divbench-summary: cannot write the summary: "
                                        b"No space left on device\n")


class PairedRuns(unittest.TestCase):
    def test_which_lines_make_a_run(self):
        cases = [
            ("float then Double, three times", runs((10, 11), (10, 12), (10, 13)), 3, 1.2),
            ("blank lines between", b"float\t10\n\n\r\n  \nDouble\t20\n", 1, 2.0),
            ("another label between", b"float\t10\nother\t5\nDouble\t20\n", 0, None),
            ("Double before float", b"Double\t20\nfloat\t10\n", 0, None),
            ("two floats: the later pairs", b"float\t10\nfloat\t40\nDouble\t20\n", 1, 0.5),
            ("a second Double pairs with nothing", b"float\t10\nDouble\t20\nDouble\t30\n", 1, 2.0),
            ("counts at or below 0 are left out", runs((0, 5), (10, -3), (10, 15), (-1, -1)), 1, 1.5),
        ]
        for name, given, count, ratio in cases:
            with self.subTest(name):
                paired = json_summary(stdin=given)["paired"]
                self.assertEqual(len(paired), 1)
                self.assertEqual((paired[0]["runs"], paired[0]["ratio"]), (count, ratio))

    def test_runs_pair_within_one_input_only(self):
        with tempfile.TemporaryDirectory() as directory:
            first, second = in_files(directory, b"float\t10\n", b"Double\t20\nfloat\t1\n")
            paired = json_summary(first, second, "-", stdin=b"Double\t3\n")["paired"]
        self.assertEqual(paired, [{"file": None, "runs": 0, "ratio": None, "ci_low": None,
                                   "ci_high": None, "p": None, "verdict": "no difference shown",
                                   "left_out": 0, "drift": None, "cycles_per_tick": None,
                                   "unit": "runs", "machine": {
                                       "unit": "sessions", "sessions": 3, "figures": [],
                                       "ratio": None, "ci_low": None, "ci_high": None, "p": None,
                                       "verdict": "cannot tell"}}])

    def test_the_line_after_the_median_ratio(self):
        line = "Double/float per run: "
        cases = [
            ("slower", runs(*[(100, 110)] * 8),
             line + "1.100, 95% interval 1.100 to 1.100, 8 runs, sign test p = 0.00781: Double is slower"),
            ("faster", runs(*[(100, 90)] * 7 + [(100, 95)]),
             line + "0.900, 95% interval 0.900 to 0.950, 8 runs, sign test p = 0.00781: Double is faster"),
            ("the interval holds 1", runs(*[(100, 90), (100, 110)] * 4),
             line + "1.000, 95% interval 0.900 to 1.100, 8 runs, sign test p = 1: no difference shown"),
            ("fewer than 6 runs", runs(*[(100, 110)] * 5),
             line + "1.100, no 95% interval from fewer than 6 runs, 5 runs, sign test p = 0.0625:"
                    " no difference shown"),
            # The bounds get the decimals it takes to show on which side of 1 they lie.
            ("bounds just above 1", runs(*[(1000000, 1000086)] * 8),
             line + "1.000, 95% interval 1.0001 to 1.0001, 8 runs, sign test p = 0.00781: Double is"
                    " within 1% of float"),
            ("bounds just below 1", runs(*[(1000000, 999996)] * 7 + [(1000000, 999999)]),
             line + "1.000, 95% interval 0.999996 to 0.999999, 8 runs, sign test p = 0.00781:"
                    " Double is within 1% of float"),
            ("a tiny p", runs(*[(100, 102)] * 40),
             line + "1.020, 95% interval 1.020 to 1.020, 40 runs, sign test p < 0.0001: Double is slower"),
            # A ratio exactly at 1 +- the threshold is within it, though 1 - 0.99 is above 0.01
            # in floating point.
            ("at the upper edge", runs(*[(100, 101)] * 40),
             line + "1.010, 95% interval 1.010 to 1.010, 40 runs, sign test p < 0.0001: Double is"
                    " within 1% of float"),
            ("at the lower edge", runs(*[(100, 99)] * 10),
             line + "0.990, 95% interval 0.990 to 0.990, 10 runs, sign test p = 0.00195: Double is"
                    " within 1% of float"),
            ("just beyond the edge", runs(*[(1000000, 989999)] * 10),
             line + "0.990, 95% interval 0.990 to 0.990, 10 runs, sign test p = 0.00195: Double is"
                    " faster"),
            # An interval that leaves out 1 with a ratio inside the threshold says so.
            ("within the threshold", runs(*[(1000, 1005)] * 7 + [(1000, 1004)]),
             line + "1.005, 95% interval 1.004 to 1.005, 8 runs, sign test p = 0.00781: Double is"
                    " within 1% of float"),
            # Ratios of exactly 1 count against a difference: 6 of 8 above 1, 2 at 1.
            ("ties at 1", runs(*[(100, 110)] * 6 + [(100, 100)] * 2),
             line + "1.100, 95% interval 1.000 to 1.100, 8 runs, sign test p = 0.289: no difference"
                    " shown"),
            # Bounds that print alike get the decimals that tell them apart.
            ("bounds close together", runs(*[(10000000, 9991000 + k) for k in (0, 1, 2, 3, 3, 4, 5, 6)]),
             line + "0.999, 95% interval 0.999100 to 0.999101, 8 runs, sign test p = 0.00781:"
                    " Double is within 1% of float"),
            ("no runs", b"Double\t5\nfloat\t4\n", line + 'no runs, no "float" line followed by a'
                                                     ' "Double" line with both counts above 0'),
        ]
        for name, given, want in cases:
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().splitlines()
                # The answer first: that one session cannot tell the machine's figure, what these
                # runs show and the rule; then the table, down to the medians' ratio.
                self.assertTrue(lines[0].startswith("Double/float of the machine, with sessions"
                                                    " as units: cannot tell from one session"),
                                lines)
                self.assertEqual(lines[1], want + ("" if name == "no runs" else " in these runs"))
                self.assertEqual(lines[2:4], [RULE, ""])
                self.assertTrue(lines[-1].startswith("Double/float median ratio: "), lines)

    def test_no_line_without_both_labels(self):
        result = summary(stdin=b"float\t5\nfloat\t6\n")
        self.assertNotIn(b"per run", result.stdout)


class Json(unittest.TestCase):
    def test_the_whole_document(self):
        given = b"# host: a machine\n" + runs((10, 11), (20, 21)) + b"z\t0\n"
        result = summary("--format=json", "--histogram", stdin=given)
        self.assertEqual(result.returncode, 0)
        document = json.loads(result.stdout)
        # the answer first: Double/float, then the figures it comes from
        self.assertEqual(list(document), ["version", "confidence", "threshold", "rule", "paired",
                                          "median_ratio", "labels", "inputs", "warnings"])
        self.assertEqual((document["version"], document["confidence"], document["threshold"]),
                         (os.environ["DIVBENCH_VERSION"], 0.95, 0.01))
        self.assertEqual(document["rule"], RULE)
        self.assertEqual(document["inputs"], [{"file": "stdin", "metadata": {"host": "a machine"},
                                               "rounds": 0}])
        float_label, double_label, z = document["labels"]
        self.assertEqual({k: v for k, v in float_label.items() if k != "histogram"}, {
            "label": "float", "file": None, "runs": 2, "min": 10, "median": 15, "max": 20,
            "spread": 10 / 15, "iqr": 5 / 15, "outliers": {"below": 0, "above": 0},
            "ticks_per_division": 15 / 1048576, "drift": None})
        self.assertEqual(double_label["median"], 16)
        self.assertEqual(z, {"label": "z", "file": None, "runs": 1, "min": 0, "median": 0,
                             "max": 0, "spread": None, "iqr": None,
                             "outliers": {"below": 0, "above": 0}, "ticks_per_division": 0,
                             "drift": None, "histogram": [{"low": 0, "high": 0, "runs": 1}]})
        self.assertEqual(len(float_label["histogram"]), 10)
        self.assertEqual(float_label["histogram"][0], {"low": 10, "high": 10, "runs": 1})
        self.assertEqual(float_label["histogram"][-1], {"low": 19, "high": 20, "runs": 1})
        self.assertEqual(document["median_ratio"], 16 / 15)
        self.assertEqual(document["paired"], [{
            "file": None, "runs": 2, "ratio": (11 / 10 + 21 / 20) / 2, "ci_low": None,
            "ci_high": None, "p": 0.5, "verdict": "no difference shown", "left_out": 0,
            "drift": None, "cycles_per_tick": None, "unit": "runs", "machine": {
                "unit": "blocks of rounds", "sessions": 1, "figures": [], "ratio": None,
                "ci_low": None, "ci_high": None, "p": None, "verdict": "cannot tell"}}])
        # z's count of 0 in no ratio or comparison: nothing left out, nothing to warn of
        self.assertEqual((document["warnings"], result.stderr), ([], b""))

    def test_numbers_are_exact_or_shortest(self):
        text = summary("--format=json", stdin=b"x\t1\nx\t2\nw\t9223372036854775807\n"
                                               b"w\t9223372036854775806\nv\t10\n").stdout.decode()
        self.assertIn('"median": 1.5,', text)
        self.assertIn('"min": 9223372036854775806, "median": 9223372036854775806.5,', text)
        self.assertIn('"spread": 0,', text)  # v: (10 - 10) / 10
        self.assertIn('"ticks_per_division": 9.5367431640625e-06,', text)  # 10 / 2**20 exactly

    def test_file_names_are_escaped(self):
        # name on disk: as JSON reads it back. Windows has no names with '"' or '\\', and its C
        # runtime passes the others in its own code page, not in UTF-8.
        cases = [(b"a name", "a name")]
        if not CRLF:
            cases += [(b'a "quoted" \\ name', 'a "quoted" \\ name'),
                      ("caf\u00e9".encode(), "caf\u00e9"), (b"bad\xff", "bad\ufffd")]
        with tempfile.TemporaryDirectory() as directory:
            paths = [os.path.join(os.fsencode(directory), name) for name, _ in cases]
            for path in paths:
                with open(path, "wb") as out:
                    out.write(runs((1, 2)))
            files = [p["file"] for p in json_summary("--compare", paths[0], *paths)["paired"]]
        self.assertEqual(files[1:], [os.path.join(directory, shown) for _, shown in cases])

    def test_null_where_a_figure_has_no_value(self):
        self.assertIsNone(json_summary(stdin=runs((0, 5)))["median_ratio"])
        self.assertNotIn("median_ratio", json_summary(stdin=b"float\t5\n"))
        negative = json_summary(stdin=runs((-4, -8), (-4, -6)))
        self.assertIsNone(negative["median_ratio"])
        self.assertEqual([(l["spread"], l["ticks_per_division"]) for l in negative["labels"]],
                         [(None, -4 / 1048576), (None, -7 / 1048576)])
        text = summary("--format=json", stdin=b"z\t0\nz\t0\nw\t-1\n").stdout.decode()
        self.assertNotIn("-0,", text)
        self.assertNotIn("-0}", text)

    def test_bad_input_writes_no_document(self):
        for form in ("json", "html"):
            with self.subTest(form):
                result = summary(f"--format={form}", stdin=runs((1, 2)) + b"float 3\n")
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr, b'divbench-summary: stdin:3: fields separated by'
                                                b' a space, not a tab: "float 3"\n')


class Compare(unittest.TestCase):
    def test_groups_comparisons_and_labels_in_one_group(self):
        base = runs(*[(100 + i, 110 + i) for i in range(8)]) + b"only_base\t1\n"
        later = runs(*[(120 + i, 110 + i) for i in range(8)]) + b"only_later\t2\n"
        with tempfile.TemporaryDirectory() as directory:
            first, second = in_files(directory, base, later)
            # runs as independent samples, as --unpaired asks: the rank-sum test of the runs
            result = summary("--compare", "--unpaired", first, second)
            document = json_summary("--compare", "--unpaired", first, second)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        # The comparison first, then each group's own table, paired within the group.
        self.assertTrue(text.startswith("compared with " + first + ": the ratio of a later count"
                                        " to a base count\n"), text)
        self.assertIn("\n\n" + first + "\nlabel ", text)
        self.assertIn("\n\n" + second + "\nlabel ", text)
        self.assertEqual(text.count("Double/float per run: "), 2)
        comparison = text.split("compared with " + first + ": the ratio of a later count to a"
                                " base count\n", 1)[1].split("\n\n")[0].splitlines()
        self.assertEqual(comparison[0].split(), ["label", "file", "unit", "test", "base", "runs",
                                                 "runs", "base", "median", "median", "ratio", "95%",
                                                 "interval", "p", "verdict"])
        self.assertEqual(comparison[1].split()[:8],
                         ["float", second, "runs", "rank-sum", "8", "8", "103.5", "123.5"])
        self.assertEqual(comparison[1].split()[-1], "slower")
        self.assertEqual(comparison[2].split()[:8],
                         ["Double", second, "runs", "rank-sum", "8", "8", "113.5", "113.5"])
        self.assertTrue(comparison[2].endswith("no difference shown"), comparison[2])
        self.assertEqual(comparison[3:], [f"not compared: only_base, in {first}",
                                          f"not compared: only_later, in {second}", RULE])

        self.assertEqual([(l["file"], l["label"]) for l in document["labels"]],
                         [(first, "float"), (first, "Double"), (first, "only_base"),
                          (second, "float"), (second, "Double"), (second, "only_later")])
        self.assertEqual([p["file"] for p in document["paired"]], [first, second])
        self.assertEqual(list(document)[4:], ["compare", "paired", "labels", "inputs", "only_in",
                                              "not_compared", "warnings"])  # the answer first
        self.assertNotIn("median_ratio", document)
        self.assertEqual(document["only_in"], [{"label": "only_base", "file": first},
                                               {"label": "only_later", "file": second}])
        self.assertEqual(document["not_compared"], [{"label": "only_base", "files": [first]},
                                                    {"label": "only_later", "files": [second]}])
        self.assertEqual([(c["paired"], c["verdict"]) for c in document["compare"]],
                         [(False, "slower"), (False, "no difference shown")])
        floats = document["compare"][0]
        self.assertEqual({k: floats[k] for k in ("label", "base", "file", "base_runs", "runs",
                                                  "base_median", "median")},
                         {"label": "float", "base": first, "file": second, "base_runs": 8,
                          "runs": 8, "base_median": 103.5, "median": 123.5})
        want = hodges_lehmann(range(100, 108), range(120, 128))
        self.assertAlmostEqual(floats["ratio"], want[0], delta=1e-12)
        self.assertAlmostEqual(floats["ci_low"], want[1], delta=1e-12)
        self.assertAlmostEqual(floats["ci_high"], want[2], delta=1e-12)
        self.assertLess(floats["p"], 0.001)  # no overlap at all between the two groups
        self.assertEqual(document["compare"][1]["p"], 1)  # the very same Double counts

    def test_tied_counts_as_coarse_timers_give_them(self):
        # Blocks of equal differences, at 0 and elsewhere, where the median or a bound falls.
        chooser = random.Random(8)
        cases = [
            ("every count the same", [10] * 8, [10] * 8),
            ("a block at 0 holding the median", [10] * 6 + [11, 12], [10] * 6 + [9, 13]),
            ("a block away from 0", [10] * 7 + [20], [12] * 7 + [5]),
        ] + [(f"drawn from few values, seed {i}", [chooser.choice((97, 100, 100, 100, 103))
                                                  for _ in range(chooser.randint(9, 40))],
              [chooser.choice((100, 100, 100, 104, 110)) for _ in range(chooser.randint(9, 40))])
             for i in range(12)]
        with tempfile.TemporaryDirectory() as directory:
            for name, base, later in cases:
                with self.subTest(name):
                    files = in_files(directory, *("".join(f"float\t{c}\n" for c in counts).encode()
                                                  for counts in (base, later)))
                    got = json_summary("--compare", "--unpaired", *files)["compare"][0]
                    want = hodges_lehmann(base, later)
                    self.assertAlmostEqual(got["ratio"], want[0], delta=1e-12)
                    self.assertAlmostEqual(got["ci_low"], want[1], delta=1e-12)
                    self.assertAlmostEqual(got["ci_high"], want[2], delta=1e-12)

    def test_stdin_is_a_group_and_an_empty_group_is_an_error(self):
        with tempfile.TemporaryDirectory() as directory:
            first, empty = in_files(directory, runs((1, 2)), b"\n")
            piped = json_summary("--compare", first, "-", stdin=runs((1, 2)))
            result = summary("--compare", first, empty)
        self.assertEqual([p["file"] for p in piped["paired"]], [first, "stdin"])
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode(), f"divbench-summary: {empty}: no report lines\n")


def rank_count_cdf(n, m):
    """P(U <= u) for u from 0 to n m, when neither group of n and m runs differs: the
    coefficients of the Gaussian binomial coefficient [n + m choose n] in q, in exact integers,
    over n + m choose n."""
    ways = [1]
    for i in range(1, n + 1):  # times (1 - q^(m + i)) / (1 - q^i)
        ways = ways + [0] * m
        for k in range(len(ways) - 1, m + i - 1, -1):
            ways[k] -= ways[k - m - i]
        for k in range(i, len(ways)):
            ways[k] += ways[k - i]
    total, cdf, running = math.comb(n + m, n), [], 0
    for w in ways:
        running += w
        cdf.append(running / total)
    return cdf


def interval_rank(n, m):
    """The largest C with P(U <= C - 1) < 0.025: exact for groups of 50 runs or fewer, else the
    normal distribution with the continuity correction."""
    if n <= 50 and m <= 50:
        cdf = rank_count_cdf(n, m)
        return sum(p < 0.025 for p in cdf)
    sd = math.sqrt(n * m * (n + m + 1) / 12)
    return sum(1 for u in range(n * m + 1)
               if 0.5 * math.erfc(-(u + 0.5 - n * m / 2) / (sd * math.sqrt(2))) < 0.025)


def hodges_lehmann(base, later):
    """exp of the median and of the interval's order statistics of every log(y) - log(x)."""
    base, later = list(base), list(later)
    d = sorted(math.log(y) - math.log(x) for y in later for x in base)
    pairs = len(d)
    median = d[pairs // 2] if pairs % 2 else (d[pairs // 2 - 1] + d[pairs // 2]) / 2
    c = interval_rank(len(base), len(later))
    return math.exp(median), math.exp(d[c - 1]), math.exp(d[pairs - c])


def labelled(series):
    """Report lines of named series, each a list of counts in order."""
    return "".join(f"{label}\t{count}\n" for label, counts in series.items()
                   for count in counts).encode()


def run_file(run_id, pairs):
    """A file as divbench-run writes one: its header, then a round's line before each run."""
    head = f"# divbench-run: 0.1.0\n# run-id: {run_id}\n" if run_id else ""
    rounds = "".join(f"# round: {k} position: 1/2 cycles-per-tick: 1.2\nfloat\t{f}\nDouble\t{d}\n"
                     for k, (f, d) in enumerate(pairs, 1))
    return (head + rounds + "# ended: now\n").encode()


class Pairing(unittest.TestCase):
    # A shared drift over the rounds, the same for both builds, and a later build 0.3% slower
    # per round: only pairing by round tells the builds apart through the drift.
    DRIFT = [3_000_000 + 40_000 * k for k in range(30)]
    BASE = [(d, d + 1000) for d in DRIFT]
    LATER = [(round(d * 1.003), round((d + 1000) * 1.003)) for d in DRIFT]

    def compare(self, base, later, *options):
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, base, later)
            result = summary("--compare", *options, *files)
            document = json_summary("--compare", *options, *files)
        return result, document, files

    def test_one_run_pairs_by_round(self):
        result, document, (first, second) = self.compare(run_file("r1", self.BASE),
                                                        run_file("r1", self.LATER),
                                                        "--threshold=0.1")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        self.assertTrue(text.startswith("compared with " + first + ": the ratio of a later count to"
                                        " a base count; test sign: the median of the rounds'"
                                        " ratios\n"), text)
        floats = document["compare"][0]
        ratios = sorted(f2 / f1 for (f1, _), (f2, _) in zip(self.LATER, self.BASE))
        ratios = sorted(later[0] / base[0] for base, later in zip(self.BASE, self.LATER))
        # n = 30: the rank-10 interval of the sign test, as for Double/float
        self.assertEqual((floats["paired"], floats["runs"], floats["base_runs"]), (True, 30, 30))
        self.assertEqual(floats["ratio"], (ratios[14] + ratios[15]) / 2)
        self.assertEqual((floats["ci_low"], floats["ci_high"]), (ratios[9], ratios[20]))
        self.assertEqual(floats["verdict"], "slower")
        self.assertIn(f"float   {second}  by round  sign", text)
        # The same runs as independent samples: the drift swamps the 0.3%.
        unpaired = self.compare(run_file("r1", self.BASE), run_file("r1", self.LATER), "--unpaired",
                                "--threshold=0.1")[1]["compare"][0]
        self.assertEqual((unpaired["paired"], unpaired["verdict"]), (False, "no difference shown"))

    def test_pairs_are_the_runs_of_one_round_whatever_their_order(self):
        # Rounds whose counts are in no order, each later run its own round's base times its own
        # factor: only the pairs of one round give the median of these factors. Pairing by sorted
        # order, by rank or by position in the other file gives other ratios.
        rng = random.Random(36)
        bases = rng.sample(range(3_000_000, 6_000_000, 1_000), 31)
        factors = [1 + rng.uniform(-0.02, 0.06) for _ in bases]
        base = [(b, b + 1000) for b in bases]
        later = [(round(b * f), round((b + 1000) * f)) for b, f in zip(bases, factors)]
        ratios = sorted(l[0] / b[0] for b, l in zip(base, later))
        by_sorted = sorted(sorted(x[0] for x in later)[i] / sorted(x[0] for x in base)[i]
                           for i in range(31))
        self.assertNotAlmostEqual(by_sorted[15], ratios[15], places=3)  # the case tells them apart
        _, document, _ = self.compare(run_file("r1", base), run_file("r1", later))
        floats = document["compare"][0]
        self.assertTrue(floats["paired"])
        self.assertEqual(floats["ratio"], ratios[15])
        self.assertEqual((floats["ci_low"], floats["ci_high"]), (ratios[9], ratios[21]))

    def test_every_key_of_the_json_is_documented(self):
        base = run_file("r1", self.BASE).replace(b"# run-id: r1\n",
                                                 b"# run-id: r1\n# divider: divsd 4.0000\n")
        later = run_file("r1", self.LATER) + labelled({"extra": [5, 6, 7]})
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, base, later)
            documents = [json_summary("--compare", "--histogram", *files),
                         json_summary("--histogram", "--cycles-per-tick=1.2", *files)]
        for document in documents:
            self.assertEqual(json_keys.undocumented(document), [])
        self.assertEqual(json_keys.undocumented({"not_a_key_of_ours": 1}), ["not_a_key_of_ours"])

    def test_pairing_needs_one_run_and_equal_runs_unless_asked(self):
        cases = [  # base run-id, later run-id, later runs, options, paired
            ("r1", "r2", 30, (), False),
            (None, None, 30, (), False),
            ("r1", "r1", 29, (), False),
            (None, None, 30, ("--paired",), True),
            ("r1", "r1", 30, ("--unpaired",), False),
        ]
        for base_id, later_id, count, options, paired in cases:
            with self.subTest(base_id=base_id, later_id=later_id, count=count, options=options):
                _, document, _ = self.compare(run_file(base_id, self.BASE),
                                              run_file(later_id, self.LATER[:count]), *options)
                self.assertEqual([c["paired"] for c in document["compare"]], [paired, paired])

    def test_paired_with_unequal_runs_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as directory:
            first, second = in_files(directory, run_file(None, self.BASE),
                                     run_file(None, self.LATER[:29]))
            result = summary("--compare", "--paired", first, second)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr.decode(), "divbench-summary: --paired needs as many runs of"
                         f" each label in every FILE; float has 30 in {first} and 29 in {second}\n"
                         "Try 'divbench-summary --help'.\n")


class Verdicts(unittest.TestCase):
    def test_the_threshold_divides_slower_from_within(self):
        base = [3_000_000 + 7 * k for k in range(40)]
        later = [round(c * 1.005) for c in base]  # 0.5% slower, far beyond the noise
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, labelled({"float": base}), labelled({"float": later}))
            cases = [((), "within 1%"), (("--threshold=0",), "slower"),
                     (("--threshold=0.4",), "slower"), (("--threshold=0.5",), "within 0.5%")]
            for options, verdict in cases:
                with self.subTest(options):
                    result = summary("--compare", "--unpaired", *options, *files)
                    rows = result.stdout.decode().splitlines()
                    row = next(r for r in rows if r.startswith("float ") and files[1] in r)
                    self.assertTrue(row.endswith("  " + verdict), row)
                    threshold = options[0].split("=")[1] if options else "1"
                    self.assertEqual(rows[rows.index("") - 1], RULE.replace("1%", threshold + "%") if threshold != "0"
                                     else "a verdict needs a 95% interval that leaves out 1")

    def test_every_verdict_in_json_as_the_table_prints_it(self):
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, runs(*[(100, 110)] * 8), runs(*[(130, 110)] * 8))
            document = json_summary("--compare", "--unpaired", *files)
        self.assertEqual([p["verdict"] for p in document["paired"]],
                         ["slower", "faster"])
        self.assertEqual([c["verdict"] for c in document["compare"]], ["slower", "no difference shown"])


def drifts(document):
    return [label["drift"]["drifts"] if label["drift"] else False for label in document["labels"]]


class Drift(unittest.TestCase):
    SEEDS = 200

    def rate(self, draw):
        """How often a series of 30 drawn runs is said to drift, over the seeds: one label a
        seed, all in one input."""
        series = {f"s{seed}": draw(random.Random(seed)) for seed in range(self.SEEDS)}
        found = drifts(json_summary(stdin=labelled(series)))
        return sum(found) / len(found)

    def test_runs_from_one_distribution_rarely_drift(self):
        cases = {
            "normal": lambda r: [round(r.gauss(4e6, 1.2e5)) for _ in range(30)],
            "log-normal": lambda r: [round(4e6 * r.lognormvariate(0, 0.05)) for _ in range(30)],
            # two modes drawn in no order: a busy and a quiet machine, spell by spell
            "two modes": lambda r: [round(r.choice((3.6e6, 4.4e6)) + r.gauss(0, 2e4))
                                    for _ in range(30)],
            "two modes, one rare": lambda r: [round((4.8e6 if r.random() < 0.1 else 4e6) +
                                                    r.gauss(0, 3e4)) for _ in range(30)],
        }
        for name, draw in cases.items():
            with self.subTest(name):
                self.assertLessEqual(self.rate(draw), 0.05)

    def test_a_step_of_ten_percent_is_found(self):
        def step(r):
            return [round((4e6 if k < 15 else 4.4e6) * r.lognormvariate(0, 0.05)) for k in range(30)]
        self.assertGreaterEqual(self.rate(step), 0.90)

    def test_the_warning_says_which_way_and_by_how_much(self):
        series = [4_000_000 + 997 * (k % 7) for k in range(15)] + \
                 [3_520_000 + 997 * (k % 7) for k in range(15)]
        with tempfile.TemporaryDirectory() as directory:
            (path,) = in_files(directory, runs(*zip(series, series)))
            result = summary(path)
            document = json_summary(path)
        warnings = [f"float in {path} drifts: its last third is 12% below its first; the machine"
                    " changed during the runs, and the interval covers these runs only",
                    f"Double in {path} drifts: its last third is 12% below its first; the machine"
                    " changed during the runs, and the interval covers these runs only"]
        self.assertEqual(result.stderr.decode().splitlines(),
                         [f"divbench-summary: warning: {w}" for w in warnings])
        self.assertEqual(document["warnings"], warnings)
        self.assertEqual(drifts(document), [True, True])
        self.assertIsNone(document["paired"][0]["drift"]["ratio"])  # the ratios stay at 1


class Outliers(unittest.TestCase):
    def test_far_outliers_are_counted_said_and_binned_apart(self):
        counts = [4_000_000 + 1000 * ((k * 7) % 59) for k in range(59)]
        counts.insert(20, 12_960_000)
        given = labelled({"float": counts})
        result = summary("--histogram", stdin=given)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "divbench-summary: warning: float in stdin: 1 of 60"
                         " runs is a far outlier, beyond 3 interquartile ranges of the quartiles;"
                         " other work interrupted it: measure on a quiet machine, pinned to one"
                         " processor\n")
        text = result.stdout.decode()
        # np.percentile: 4014750 and 4044250 about a median of 4029500
        self.assertEqual(text.splitlines()[1].split()[6:8], ["0.7%", "1"])  # iqr, outliers
        bins = text.split("\n\nfloat\n", 1)[1].splitlines()
        self.assertEqual(len(bins), 11)
        self.assertEqual(bins[0].split()[:3], ["4000000", "..", "4005799"])
        self.assertEqual(bins[-1].split(), ["12960000", "..", "12960000", "1", "#######", "far", "outliers"])
        document = json_summary("--histogram", stdin=given)
        self.assertEqual(document["labels"][0]["outliers"], {"below": 0, "above": 1})
        self.assertEqual(document["labels"][0]["histogram"][-1],
                         {"low": 12960000, "high": 12960000, "runs": 1, "open": True})


class SaidNotDropped(unittest.TestCase):
    def test_runs_at_or_below_zero_are_counted_and_the_runs_columns_count_the_used(self):
        base = runs(*[(100 + k, 110) for k in range(20)], (0, 110), (-3, 110))
        later = runs(*[(130 + k, 110) for k in range(22)])
        with tempfile.TemporaryDirectory() as directory:
            first, second = in_files(directory, base, later)
            result = summary("--compare", "--unpaired", first, second)
            document = json_summary("--compare", "--unpaired", first, second)
        self.assertIn(f"divbench-summary: warning: {first}: runs at or below 0 ticks left out (2 of"
                      " the Double/float runs, 2 float runs of the comparisons): the process moved"
                      " between processors during a pass, whose counters need not agree; pin it to"
                      " one processor\n", result.stderr.decode())
        floats = document["compare"][0]
        self.assertEqual((floats["base_runs"], floats["runs"]), (20, 22))
        self.assertEqual(document["labels"][0]["runs"], 22)  # every line, as listed
        self.assertEqual(document["paired"][0]["left_out"], 2)

    def test_every_label_not_compared_is_listed_with_its_files(self):
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, b"float\t5\n", b"float\t5\nextra\t3\n",
                             b"\xef\xbb\xbffloat\t5\nextra\t4\n")
            result = summary("--compare", *files)
        lines = result.stdout.decode().splitlines()
        self.assertIn(f"not compared: extra, in {files[1]} and {files[2]}", lines)
        self.assertEqual(sum(line.startswith("float ") and files[2] in line for line in lines), 1)


def non_finite(text):
    """The words nan and inf, as printf and JavaScript would print what is not a number."""
    return re.findall(r"\b-?(nan|inf|infinity)\b", text, re.IGNORECASE)


class AnyCountAnyScale(unittest.TestCase):
    def test_every_count_gives_finite_figures_in_every_format(self):
        cases = [
            ("one huge count", b"a\t2251799813685248\n"),
            ("2^53", b"a\t9007199254740992\n"),
            ("the extremes", b"a\t9223372036854775807\na\t-9223372036854775808\n"),
            ("nearly equal huge counts", b"".join(b"float\t%d\nDouble\t%d\n" % (2**62 + k, 2**62 + 3 * k)
                                                  for k in range(40))),
            ("equal huge counts", b"float\t9223372036854775807\n" * 25),
            ("a count of 1 beside the largest", b"x\t1\nx\t9223372036854775807\nx\t5\n"),
        ]
        for name, given in cases:
            for form in ("table", "json", "html"):
                with self.subTest(name, form=form):
                    result = summary(f"--format={form}", "--histogram", stdin=given)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(non_finite(result.stdout.decode()), [])
                    self.assertLess(len(result.stdout), 2_000_000)
                    if form == "json":
                        json.loads(result.stdout, parse_constant=lambda c: self.fail(c))

    def test_huge_counts_compared(self):
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, b"a\t9223372036854775807\n" * 8, b"a\t1\n" * 8)
            for form in ("table", "json", "html"):
                with self.subTest(form):
                    result = summary("--compare", f"--format={form}", *files)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(non_finite(result.stdout.decode()), [])


def round_line(k, rest="position: 1/1 cycles-per-tick: 1.2"):
    return f"# round: {k} {rest}\n".encode()


class RoundLines(unittest.TestCase):
    def test_a_round_line_is_read_whole_or_refused_with_its_line(self):
        run = runs((100, 90))
        cases = [  # the round's line, the words of the error
            ("abc position: 1/1 cycles-per-tick: 1.2", "a round's number is not a whole number from 1"),
            ("-3 position: 1/1 cycles-per-tick: 1.2", "a round's number is not a whole number from 1"),
            ("0 position: 1/1 cycles-per-tick: 1.2", "a round's number is not a whole number from 1"),
            ("1" + "0" * 30 + " position: 1/1 cycles-per-tick: 1.2",
             "a round's number is not a whole number from 1"),
            ("", 'a round\'s line is not "# round: K position: P/M cycles-per-tick: R"'),
            ("1 position: 2/1 cycles-per-tick: 1.2",
             "a round's position is not P/M, whole numbers with 1 <= P <= M"),
            ("1 position: 0/2 cycles-per-tick: 1.2",
             "a round's position is not P/M, whole numbers with 1 <= P <= M"),
            ("1 position: 1 cycles-per-tick: 1.2",
             "a round's position is not P/M, whole numbers with 1 <= P <= M"),
            ("1 position: 1/1 cycles-per-tick: 0x1p3",
             "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none"),
            ("1 position: 1/1 cycles-per-tick: 1e-320",
             "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none"),
            ("1 position: 1/1 cycles-per-tick: 0",
             "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none"),
            ("1 position: 1/1 cycles-per-tick: 1" + "0" * 300,
             "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none"),
            ("1 position: 1/1 cycles-per-tick:", 'a round\'s line is not'),
            ("1 position: 1/1 cycles-per-tick: 1.2 extra", 'a round\'s line is not'),
        ]
        for line, words in cases:
            with self.subTest(line):
                given = b"float\t5\n" + f"# round: {line}\n".encode() + run
                result = summary(stdin=given)
                self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
                self.assertTrue(result.stderr.decode().startswith(f"divbench-summary: stdin:2: {words}"),
                                result.stderr)
        # Rounds out of order, repeated, or one without runs before the next: errors too.
        orders = [
            (round_line(2) + run + round_line(1) + run, "stdin:4: round 1 after round 2: rounds out of order"),
            (round_line(1) + run + round_line(1) + run, "stdin:4: round 1 again"),
            (round_line(1) + round_line(2) + run, "stdin:2: round 1 has no runs"),
        ]
        for given, words in orders:
            with self.subTest(words):
                result = summary(stdin=given)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.decode().startswith(f"divbench-summary: {words}"),
                                result.stderr)
        # Gaps are no fault: a round a later --precision look never wrote.
        result = summary(stdin=round_line(1) + run + round_line(5) + run + round_line(6, "position: 2/2 cycles-per-tick: none") + run)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_file_cut_short_keeps_its_whole_rounds(self):
        whole = b"# run-id: r\n" + b"".join(round_line(k) + runs((100 + k, 90)) for k in range(1, 8))
        cases = [  # what follows the whole rounds, rounds kept, the warnings
            (round_line(8) + b"float\t", 7, [
                'stdin: its last line, "float\\t", has no line end and does not read (empty'
                ' count): it is left out, as the end of a file cut short',
                "stdin: round 8 at its end has no runs: it is left out, as a round cut short"]),
            (round_line(8) + b"float\t108\nDouble\t90", 8, [
                "stdin: its last line has no line end: the file may have been cut short"]),
            (round_line(8), 7, [
                "stdin: round 8 at its end has no runs: it is left out, as a round cut short"]),
            (b"# round: 8 posi", 7, [
                'stdin: its last line, "# round: 8 posi", has no line end and does not read (a'
                ' round\'s line is not "# round: K position: P/M cycles-per-tick: R"): it is'
                ' left out, as the end of a file cut short']),
        ]
        for tail, kept, warnings in cases:
            with self.subTest(tail):
                result = summary("--format=json", stdin=whole + tail)
                self.assertEqual(result.returncode, 0, result.stderr)
                document = json.loads(result.stdout)
                self.assertEqual(document["inputs"][0]["rounds"], kept)
                self.assertEqual(document["warnings"], warnings)
                self.assertEqual(result.stderr.decode(),
                                 "".join(f"divbench-summary: warning: {w}\n" for w in warnings))
        # A malformed line anywhere else stays an error, and so does one with its line end.
        for given in (whole + b"float\t\n", whole + b"float\t\n" + runs((1, 2))):
            with self.subTest(given[-20:]):
                self.assertEqual(summary(stdin=given).returncode, 2)

    def test_a_byte_order_mark_begins_the_input_or_is_an_error(self):
        self.assertEqual(summary(stdin=b"\xef\xbb\xbffloat\t5\n").returncode, 0)
        cases = [
            (b"float\t5\n\xef\xbb\xbffloat\t6\n",
             'stdin:2: a byte-order mark that does not begin the input: "\\xef\\xbb\\xbffloat\\t6"'),
            (b"flo\xef\xbb\xbfat\t6\n", 'stdin:1: a byte-order mark in the label: "flo\\xef\\xbb\\xbfat\\t6"'),
        ]
        for given, message in cases:
            with self.subTest(given):
                result = summary(stdin=given)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (2, f"divbench-summary: {message}\n"))

    def test_a_key_given_twice_keeps_its_first_value(self):
        given = b"# name: first\n# load: 1.00\n# name: second\n" + runs((5, 4))
        self.assertEqual(json_summary(stdin=given)["inputs"][0]["metadata"],
                         {"name": "first", "load": "1.00"})


class Integers(unittest.TestCase):
    def test_counts_beyond_2_53_are_ranked_and_signed_as_integers(self):
        top = 2**62
        base = b"".join(b"a\t%d\n" % (top - 100 - k) for k in range(4))
        later = b"".join(b"a\t%d\n" % (top - k) for k in range(4))
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, base, later)
            unpaired = json_summary("--compare", "--unpaired", *files)["compare"][0]
            paired = json_summary("--compare", "--paired", *files)["compare"][0]
        # Every later count above every base count: U = 0, P(U <= 0) = 1 / C(8, 4).
        self.assertAlmostEqual(unpaired["p"], 2 / 70, places=12)
        # Every round's later count above its base count: the sign test's 2 / 2^4.
        self.assertAlmostEqual(paired["p"], 2 / 16, places=12)
        # Drift: the last third above the first, on the integers.
        rising = b"".join(b"a\t%d\n" % (top + k) for k in range(12))
        drift = json_summary(stdin=rising)["labels"][0]["drift"]
        self.assertAlmostEqual(drift["p"], 2 / 70, places=12)
        # Double/float per run, each Double one tick above its float.
        pairs = runs(*[(top + 10 * k, top + 10 * k + 1) for k in range(10)])
        self.assertAlmostEqual(json_summary(stdin=pairs)["paired"][0]["p"], 2 / 1024, places=12)


class Cautions(unittest.TestCase):
    def test_files_of_separate_runs_are_said_to_be_separate(self):
        def head(run_id, load):
            return f"# run-id: {run_id}\n# load: {load}\n# hypervisor: yes\n".encode()
        body = b"".join(round_line(k) + runs((100 + k, 90)) for k in range(1, 9))
        with tempfile.TemporaryDirectory() as directory:
            first, second, third = in_files(directory, head("r1", "10.90 (15 CPUs)") + body,
                                            head("r2", "48.77 (15 CPUs)") + body,
                                            head("r1", "10.90 (15 CPUs)") + body)
            separate = summary("--compare", first, second)
            together = summary("--compare", first, third)
        self.assertIn(f"divbench-summary: warning: {second} and {first} come from separate runs"
                      " (run-id r2 and r1): their runs are not paired by round, and the machine"
                      " may have changed between them (load 48.77 (15 CPUs) against 10.90 (15"
                      " CPUs)); run the builds together in one divbench-run to pair them\n",
                      separate.stderr.decode())
        self.assertNotIn("separate runs", together.stderr.decode())

    def test_counts_at_or_below_0_under_pinning_blame_the_counter(self):
        given = b"# pinned-cpu: 3\n" + runs((0, 5), (-5, 3), (4, 5))
        result = summary(stdin=given)
        self.assertIn("stdin: runs at or below 0 ticks left out (2 of the Double/float runs): the runs"
                      " were pinned to one processor, so its counter is at fault: it is not"
                      " invariant, or is virtual", result.stderr.decode())
        self.assertNotIn("pin it to one processor", result.stderr.decode())


class ManyLabels(unittest.TestCase):
    def test_the_page_folds_its_plots_past_300_labels(self):
        for labels, folded in ((300, False), (301, True)):
            with self.subTest(labels=labels):
                given = b"".join(b"l%d\t%d\n" % (i % labels, 1000 + i) for i in range(2 * labels))
                with tempfile.TemporaryDirectory() as directory:
                    files = in_files(directory, given, given)
                    page = summary("--compare", "--unpaired", "--format=html",
                                   *files).stdout.decode()
                self.assertEqual("label-plot" in page, not folded)
                self.assertEqual("forest-plot" in page, not folded)
                self.assertEqual(f"{labels} labels: past 300, the page draws none of their plots"
                                 in page, folded)
                self.assertEqual(page.count("<tr><td>l"), 3 * labels)  # every figure in its tables
                # folded, the comparisons' table names its file once, not in every row
                self.assertEqual(page.count(files[1]), 3 + (2 * labels + 1 if not folded else 1),
                                 page.count(files[1]))


class Pipeline(unittest.TestCase):
    def test_benchmark_runs_into_the_summary(self):
        reports = b"".join(subprocess.run(DIVBENCH, check=True, capture_output=True).stdout
                           for _ in range(3))
        result = summary(stdin=reports)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 8)
        self.assertEqual(lines[0], ONE_SESSION)
        self.assertEqual(lines[2:4], [RULE, ""])
        lines = lines[4:] + [lines[1]]  # the table, the medians' ratio, the runs' line
        self.assertEqual(lines[0].split(), HEADER.split())
        for line, label in zip(lines[1:3], ("float", "Double")):
            fields = line.split()
            self.assertEqual(fields[:2], [label, "3"])
            low, median, high = int(fields[2]), float(fields[3]), int(fields[4])
            self.assertTrue(low <= median <= high, line)
        self.assertRegex(lines[3], r"^Double/float median ratio: [0-9]+\.[0-9]{3}$")
        self.assertRegex(lines[4], r"^Double/float per run: [0-9]+\.[0-9]{3}, no 95% interval from"
                                   r" fewer than 6 runs, 3 runs, sign test p = [0-9.]+: no difference shown"
                                   r" in these runs$")

    def test_two_sets_of_runs_compared(self):
        sets = [[subprocess.run(DIVBENCH, check=True, capture_output=True).stdout for _ in range(6)]
                for _ in range(2)]
        with tempfile.TemporaryDirectory() as directory:
            document = json_summary("--compare", "--unpaired",
                                    *in_files(directory, *map(b"".join, sets)))
        counts = [[[int(line.split(b"\t")[1]) for run in group for line in run.splitlines()
                    if line.startswith(label + b"\t")] for label in (b"float", b"Double")]
                  for group in sets]
        for entry, label in zip(document["compare"], (0, 1)):
            ratio, low, high = hodges_lehmann(counts[0][label], counts[1][label])
            self.assertAlmostEqual(entry["ratio"] / ratio, 1, delta=1e-12)
            self.assertAlmostEqual(entry["ci_low"] / low, 1, delta=1e-12)
            self.assertAlmostEqual(entry["ci_high"] / high, 1, delta=1e-12)
            self.assertTrue(0 <= entry["p"] <= 1)
        for paired, group in zip(document["paired"], counts):
            ratios = sorted(d / f for f, d in zip(*group))
            self.assertEqual(paired["runs"], 6)
            self.assertEqual(paired["ratio"], (ratios[2] + ratios[3]) / 2)
            self.assertEqual((paired["ci_low"], paired["ci_high"]), (ratios[0], ratios[5]))


class RecordedSessions(unittest.TestCase):
    """Sessions of one build recorded on a noisy host, each a file of its own run-id (quiet_03,
    quiet_04), five of them in a file (quiet_11_to_15, quiet_16_to_20) and ten (quiet_01_to_10):
    the machine's state moves a session's figures more than its runs can show."""
    FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recorded_sessions")

    def path(self, name):
        return os.path.join(self.FILES, name + ".txt")

    def test_one_session_a_side_cannot_tell_where_the_runs_claimed_a_difference(self):
        files = [self.path("quiet_03"), self.path("quiet_04")]
        # the old rule, the runs as independent draws: the same build "slower" on both labels
        old = json_summary("--compare", "--unpaired", *files)["compare"]
        self.assertEqual([c["verdict"] for c in old], ["slower", "slower"])
        result = summary("--compare", *files)
        document = json_summary("--compare", *files)
        self.assertEqual([(c["unit"], c["base_sessions"], c["sessions"], c["verdict"], c["ci_low"])
                          for c in document["compare"]], [("sessions", 1, 1, "cannot tell", None)] * 2)
        self.assertIn(f"{files[1]} against {files[0]}: runs of separate sessions, 1 session against"
                      " 1 session:", result.stdout.decode())
        self.assertIn("run the builds together in one divbench-run (paired by round), or give each"
                      " side several sessions", result.stdout.decode())

    def test_five_sessions_a_side_of_one_build_show_no_difference(self):
        document = json_summary("--compare", self.path("quiet_11_to_15"), self.path("quiet_16_to_20"))
        self.assertEqual([(c["unit"], c["base_sessions"], c["sessions"], c["verdict"])
                          for c in document["compare"]],
                         [("sessions", 5, 5, "no difference shown")] * 2)
        self.assertTrue(all(c["ci_low"] < 1 < c["ci_high"] for c in document["compare"]))
        # five sessions' medians a label, each the median of its own 200 runs
        self.assertEqual([len(l["session_medians"]) for l in document["labels"]], [5, 5, 5, 5])

    def test_double_float_from_ten_sessions_holds_the_machines_figure(self):
        # 1.0246: the median over all 40 recorded quiet sessions of this build
        machine = json_summary(self.path("quiet_01_to_10"))["paired"][0]["machine"]
        self.assertEqual((machine["unit"], machine["sessions"], len(machine["figures"])),
                         ("sessions", 10, 10))
        self.assertLess(machine["ci_low"], 1.0246)
        self.assertLess(1.0246, machine["ci_high"])
        self.assertEqual(machine["verdict"], "slower")
        # each of those sessions alone: these runs' interval, but no figure of the machine's
        for name in ("quiet_03", "quiet_04"):
            one = json_summary(self.path(name))["paired"][0]
            self.assertEqual((one["machine"]["unit"], one["machine"]["verdict"]),
                             ("blocks of rounds", "cannot tell"))
            self.assertEqual(len(one["machine"]["figures"]), 2)  # its two blocks of 100 rounds


class Builds(unittest.TestCase):
    def test_different_builds_pooled_are_named(self):
        def session(build, run_id):
            return (f"# run-id: {run_id}\n# build: {build}\n".encode() + runs((10, 11), (20, 21)))
        with tempfile.TemporaryDirectory() as directory:
            gcc, clang, again = in_files(directory, session("GNU 12.2.0; Release", "r1"),
                                         session("Clang 14.0.6; Release", "r2"),
                                         session("GNU 12.2.0; Release", "r3"))
            mixed = summary(gcc, clang, again)
            document = json_summary(gcc, clang, again)
            same = json_summary(gcc, again)
        self.assertIn(f"divbench-summary: warning: the input pools runs of 2 different builds into"
                      f" one group: GNU 12.2.0; Release (in {gcc}) and Clang 14.0.6; Release (in"
                      f" {clang}); compare them with --compare, or run them together in one"
                      f" divbench-run\n", mixed.stderr.decode())
        self.assertEqual(document["paired"][0]["builds"], ["GNU 12.2.0; Release", "Clang 14.0.6; Release"])
        self.assertNotIn("builds", same["paired"][0])
        self.assertFalse(any("builds" in w for w in same["warnings"]))


class MachineWarnings(unittest.TestCase):
    def test_the_machines_own_findings_are_one_short_line_each(self):
        hypervisor = ("a hypervisor runs this machine: other guests share its processors and the"
                      " counter may be virtual; for figures of the processor itself, measure on"
                      " bare metal")
        steal = "the hypervisor took 2.0% of CPU 3's time; measure where nothing steals it"
        header = (f"# run-id: r1\n# hypervisor: yes (warning: {hypervisor})\n"
                  f"# steal: 2.0% of CPU 3's time (warning: {steal})\n").encode()
        with tempfile.TemporaryDirectory() as directory:
            files = in_files(directory, header + runs((10, 11)), header.replace(b"r1", b"r2") + runs((10, 11)))
            result = summary(*files)
            document = json_summary(*files)
        said = result.stderr.decode().splitlines()
        # the machine's finding, alike in every session, once and short; the session's own in full
        self.assertEqual(said[:2], [
            "divbench-summary: warning: a hypervisor runs this machine (every session on this"
            " machine finds it; the files' \"# hypervisor:\" line says what to do)",
            "divbench-summary: warning: " + steal])
        self.assertEqual(document["warnings"][:2], [hypervisor, steal])


class Width(unittest.TestCase):
    """Text fits 100 columns by default: a longer sentence goes on in lines indented by four
    spaces, a wider table becomes two; --wide keeps each on one line, and the two hold the same
    words and figures."""
    ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

    def test_text_fits_100_columns_and_says_what_wide_text_says(self):
        sessions = "tests/programs/recorded_sessions/"
        cases = [("--compare", "docs/runs/gcc.txt", "docs/runs/clang.txt"),
                 ("--compare", sessions + "quiet_03.txt", sessions + "quiet_04.txt"),
                 (sessions + "quiet_01_to_10.txt",)]
        for args in cases:
            with self.subTest(args):
                narrow = summary(*args, wide=False, cwd=self.ROOT)
                wide = summary(*args, cwd=self.ROOT)
                self.assertEqual(narrow.returncode, 0, narrow.stderr)
                for stream in ("stdout", "stderr"):
                    lines = getattr(narrow, stream).decode().splitlines()
                    self.assertTrue(all(len(l) <= 100 for l in lines),
                                    [l for l in lines if len(l) > 100])
                    self.assertEqual(sorted(getattr(narrow, stream).decode().split()),
                                     sorted(getattr(wide, stream).decode().split()) if stream == "stderr"
                                     else sorted(getattr(narrow, stream).decode().split()))
                wide_lines = wide.stdout.decode().splitlines() + wide.stderr.decode().splitlines()
                self.assertTrue(any(len(l) > 100 for l in wide_lines))  # there was something to fit
                # every sentence, its lines joined again, is the wide one
                joined = re.sub(r"\n    ", " ", narrow.stderr.decode())
                self.assertEqual(joined, wide.stderr.decode())
                # every row of the wide comparisons' table, its cells in the two narrow ones
                narrow_cells = narrow.stdout.decode().split()
                for row in wide.stdout.decode().splitlines():
                    if row.startswith(("float ", "Double ")):
                        for cell in row.split():
                            self.assertIn(cell, narrow_cells)

    def test_a_long_word_stays_whole(self):
        long_label = "x" * 150
        result = summary(stdin=f"{long_label}\t5\n".encode(), wide=False)
        self.assertIn(long_label, result.stdout.decode())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
