#!/usr/bin/env python3
"""Black-box tests of divbench-summary.

Usage: summary_test.py SUMMARY_COMMAND... -- DIVBENCH_COMMAND...
Each command may begin with an emulator and its arguments.
"""
import os
import subprocess
import sys
import tempfile
import unittest

split = sys.argv.index("--")
SUMMARY = sys.argv[1:split]
DIVBENCH = sys.argv[split + 1:]

HEADER = "label  runs  min  median  max  spread  ticks/division"


def summary(*args, stdin=b""):
    return subprocess.run([*SUMMARY, *args], input=stdin, capture_output=True, timeout=120)


def table(*rows):
    """The expected output, from rows already aligned as the tool aligns them."""
    return "".join(row + "\n" for row in rows).encode()


class Summary(unittest.TestCase):
    def test_exact_summaries(self):
        million = 1048576
        cases = [
            ("one run", b"float\t3145728\n", table(
                "label  runs      min   median      max  spread  ticks/division",
                "float     1  3145728  3145728  3145728    0.0%           3.000")),
            ("odd runs: the middle count", b"float\t30\nfloat\t10\nfloat\t20\n", table(
                "label  runs  min  median  max  spread  ticks/division",
                "float     3   10      20   30  100.0%           0.000")),
            ("even runs: the mean of the middle two, .5 between integers",
             b"x\t1\nx\t5\nx\t2\nx\t100\n", table(
                 "label  runs  min  median  max   spread  ticks/division",
                 "x         4    1     3.5  100  2828.6%           0.000")),
            ("even runs whose middle two have an integer mean", b"x\t4\nx\t2\n", table(
                "label  runs  min  median  max  spread  ticks/division",
                "x         2    2       3    4   66.7%           0.000")),
            ("labels in first-seen order, and the ratio line",
             f"Double\t{4 * million}\nfloat\t{2 * million}\nDouble\t{4 * million}\n".encode(),
             table("label   runs      min   median      max  spread  ticks/division",
                   "Double     2  4194304  4194304  4194304    0.0%           4.000",
                   "float      1  2097152  2097152  2097152    0.0%           2.000",
                   "Double/float median ratio: 2.000")),
            ("CRLF line ends and blank lines", b"\r\nfloat\t7\r\n\n  \nfloat\t8\r\n\n", table(
                "label  runs  min  median  max  spread  ticks/division",
                "float     2    7     7.5    8   13.3%           0.000")),
            ("INT64_MIN with INT64_MAX: exact median, no overflow",
             b"w\t-9223372036854775808\nw\t9223372036854775807\n", table(
                 "label  runs                   min  median                  max"
                 "                      spread  ticks/division",
                 "w         2  -9223372036854775808    -0.5  9223372036854775807"
                 "  -3689348814741910323200.0%          -0.000")),
            ("the two largest counts: exact median beyond a double's precision",
             b"w\t9223372036854775807\nw\t9223372036854775806\n", table(
                 "label  runs                  min                 median                  max"
                 "  spread     ticks/division",
                 "w         2  9223372036854775806  9223372036854775806.5  9223372036854775807"
                 "    0.0%  8796093022208.000")),
            ("negative medians", b"n\t-5\nn\t-2\nn\t-1\nn\t-8\n", table(
                "label  runs  min  median  max   spread  ticks/division",
                "n         4   -8    -3.5   -1  -200.0%          -0.000")),
            ("a zero median has no spread", b"z\t0\nz\t0\nz\t5\n", table(
                "label  runs  min  median  max  spread  ticks/division",
                "z         3    0       0    5     n/a           0.000")),
        ]
        for name, given, expected in cases:
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertEqual(result.stderr, b"")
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

    def test_options(self):
        helped = summary("--help")
        self.assertEqual((helped.returncode, helped.stderr), (0, b""))
        self.assertTrue(helped.stdout.startswith(b"usage: divbench-summary [--histogram] [FILE...]"))
        unknown = summary("--histogramm", stdin=b"float\t1\n")
        self.assertEqual((unknown.returncode, unknown.stdout), (2, b""))
        self.assertTrue(unknown.stderr.startswith(
            b"divbench-summary: unknown option '--histogramm'\nusage: divbench-summary"))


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
            ("binary bytes", b"float\t1\x00\xff\n",
             'stdin:1: unprintable byte 0x00: "float\\t1\\x00\\xff"'),
            ("a megabyte line", megabyte,
             'stdin:1: line longer than 65536 bytes: "float\\t' + "7" * 50 + '..."'),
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

    def test_unreadable_files(self):
        with tempfile.TemporaryDirectory() as directory:
            missing = os.path.join(directory, "missing")
            cases = [(missing, "No such file or directory"), (directory, "Is a directory")]
            for path, reason in cases:
                with self.subTest(reason):
                    result = summary(path, stdin=b"float\t1\n")
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                    self.assertEqual(result.stderr.decode(), f"divbench-summary: {path}: {reason}\n")

    def test_no_report_line_at_all(self):
        for name, given in (("empty input", b""), ("blank lines only", b"\n\r\n  \n")):
            with self.subTest(name):
                result = summary(stdin=given)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr, b"divbench-summary: no report lines in the input\n")

    def test_a_lost_summary_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(SUMMARY, input=b"float\t1\n", stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"divbench-summary: cannot write the summary: "
                                        b"No space left on device\n")


class Pipeline(unittest.TestCase):
    def test_benchmark_runs_into_the_summary(self):
        reports = b"".join(subprocess.run(DIVBENCH, check=True, capture_output=True).stdout
                           for _ in range(3))
        result = summary(stdin=reports)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[0].split(), HEADER.split())
        for line, label in zip(lines[1:3], ("float", "Double")):
            fields = line.split()
            self.assertEqual(fields[:2], [label, "3"])
            low, median, high = int(fields[2]), float(fields[3]), int(fields[4])
            self.assertTrue(low <= median <= high, line)
        self.assertRegex(lines[3], r"^Double/float median ratio: [0-9]+\.[0-9]{3}$")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
