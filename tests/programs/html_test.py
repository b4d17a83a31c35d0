#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""divbench-summary --format=html as a real browser builds and draws it.

Usage: html_test.py LINE_END SUMMARY_COMMAND...
Each page is rendered by headless Chromium (Debian's chromium, found on PATH or named by
DIVBENCH_CHROMIUM), driven through the DevTools protocol over a pipe. From the page the browser
built the test reads the plots and where it put every mark, and from its screenshot the colour
it drew there, and checks:
- one plot of counts per label and group with every run marked, one of the paired ratios per
  group, and with
  --compare a forest plot with a row per comparison, named by its label and file;
- every mark (a run, a median, an interval's ends, a ratio's square, the line at 1) stands
  where its value puts it on its plot's axis, read off the axis's own ticks, linear or log;
- a run's mark is drawn in the runs' colour where it stands;
- the tables hold the same figures as --format=table prints.
The check must also fail on broken pages: one with an element left open inside a plot, one with
a plot cut short, one with a mark moved off its value.
"""
import base64
import io
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

import wine_start

CRLF = sys.argv[1] == "crlf"
SUMMARY = sys.argv[2:]
CHROMIUM = os.environ.get("DIVBENCH_CHROMIUM") or shutil.which("chromium")
WIDTH, HEIGHT = 800, 6000

# What the page holds, as the browser laid it out: every plot with its marks and ticks, the
# figures of every table.
MEASURE = """(() => {
  const box = e => { const r = e.getBoundingClientRect();
                     return {x: r.left + r.width / 2, y: r.top + r.height / 2,
                             left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
  const plots = [...document.querySelectorAll('svg.plot')].map(svg => ({
    kind: svg.getAttribute('class').split(' ')[1],
    figure: svg.closest('figure') ? svg.closest('figure').className : '',
    label: svg.closest('figure') ? svg.closest('figure').dataset.label || '' : '',
    caption: svg.closest('figure') ? svg.closest('figure').querySelector('figcaption').textContent : '',
    offset: parseFloat(svg.dataset.offset || '0'),
    box: box(svg),
    ticks: [...svg.querySelectorAll('g.tick')].map(t => ({value: parseFloat(t.dataset.value),
                                                           ...box(t.querySelector('line'))})),
    yticks: [...svg.querySelectorAll('g.ytick')].map(t => ({value: parseFloat(t.dataset.value),
                                                             ...box(t.querySelector('line'))})),
    texts: [...svg.querySelectorAll('text')].map(t => ({text: t.textContent, ...box(t)})),
    marks: [...svg.querySelectorAll('[data-value]:not(g)')].map(m => ({
      kind: m.getAttribute('class'), value: parseFloat(m.dataset.value),
      place: m.dataset.place === undefined ? null : parseFloat(m.dataset.place), ...box(m)})),
    bands: [...svg.querySelectorAll('[data-low]')].map(b => ({
      kind: b.getAttribute('class'), low: parseFloat(b.dataset.low),
      high: parseFloat(b.dataset.high), ...box(b)})),
    rows: [...svg.querySelectorAll('g.row')].map(r => ({label: r.dataset.label,
                                                        file: r.dataset.file})),
  }));
  const tables = [...document.querySelectorAll('table')].map(t =>
    [...t.rows].map(r => [...r.cells].map(c => c.textContent)));
  const warnings = [...document.querySelectorAll('.warnings li')].map(w => w.textContent);
  const metadata = [...document.querySelectorAll('table.metadata')].map(t => t.dataset.file);
  return JSON.stringify({plots, tables, warnings, metadata, title: document.title});
})()"""


class Browser:
    """Headless Chromium, spoken to through the DevTools protocol on a pair of pipes."""

    def __init__(self, profile):
        to_browser, self.browser_in = os.pipe()
        self.browser_out, from_browser = os.pipe()
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                 f"--user-data-dir={profile}", f"--window-size={WIDTH},{HEIGHT}",
                 "--hide-scrollbars", "--force-device-scale-factor=1"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root otherwise

        def pipes():  # the browser reads commands on fd 3 and writes replies on fd 4
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        self.process = subprocess.Popen([CHROMIUM, *flags, "about:blank"], preexec_fn=pipes,
                                        pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.next_id, self.pending = 0, b""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    def send(self, method, session, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.browser_in, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.browser_out, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=False, **params):
        wanted = self.send(method, session, params)
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def render(self, path):
        """Loads the page; gives what MEASURE finds in it and its screenshot."""
        self.send("Page.navigate", True, {"url": "file://" + path})
        while self.receive().get("method") != "Page.loadEventFired":
            pass
        found = self.call("Runtime.evaluate", session=True, expression=MEASURE, returnByValue=True)
        shot = self.call("Page.captureScreenshot", session=True, format="png")["data"]
        return json.loads(found["result"]["value"]), Image.open(io.BytesIO(base64.b64decode(shot))).convert("RGB")

    def close(self):
        try:
            self.send("Browser.close", False, {})
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
        os.close(self.browser_in)
        os.close(self.browser_out)


def position(plot, value, axis="ticks", along="x"):
    """Where the plot's axis puts `value`, read off its two outermost ticks."""
    first, last = plot[axis][0], plot[axis][-1]
    f = math.log if plot["kind"] == "forest" else (lambda v: v)
    return first[along] + (f(value) - f(first["value"])) / (f(last["value"]) - f(first["value"])) * \
        (last[along] - first[along])


COLOURS = {"run": (0xE6, 0x9F, 0x00)}


def drawn(shot, mark, colour):
    """Whether the screenshot shows `colour` within 2 pixels of the mark's centre: a neighbour's
    outline may cross the centre itself where runs crowd."""
    x, y = round(mark["x"]), round(mark["y"])
    return any(max(abs(a - b) for a, b in zip(shot.getpixel((x + dx, y + dy)), colour)) <= 40
               for dx in range(-2, 3) for dy in range(-2, 3))


def faults(page, shot, labels, comparisons):
    """What is wrong with a rendered page: a list of sentences, empty when it is right. `labels`
    are the (label, runs) that the plots of counts must show, in order, every run a mark."""
    found = []
    plots = page["plots"]
    counts = [(p["label"], sum(m["kind"] == "run" for m in p["marks"])) for p in plots
              if p["figure"] == "label-plot"]
    if counts != labels:
        found.append(f"plots of counts (label, runs marked) {counts}; wants {labels}")
    forest = [p for p in plots if p["kind"] == "forest"]
    rows = [(r["label"], r["file"]) for p in forest for r in p["rows"]]
    if rows != comparisons:
        found.append(f"forest plot rows {rows}; wants {comparisons}")
    for plot in plots:
        if len(plot["ticks"]) < 2 or (plot["kind"] == "order" and len(plot["yticks"]) < 2):
            found.append(f"a {plot['kind']} plot has {len(plot['ticks'])} ticks on its axis")
            continue
        offset = plot["offset"]
        for text in plot["texts"]:
            if text["left"] < plot["box"]["left"] - 0.5 or text["right"] > plot["box"]["right"] + 0.5:
                found.append(f"{plot['kind']} plot: the text {text['text']!r} reaches beyond the"
                             f" plot, from x {text['left']:.1f} to {text['right']:.1f}")
        for mark in plot["marks"]:
            if plot["kind"] == "order":  # its value up the plot, its place across
                for what, want, at in (("place", position(plot, mark["place"]), mark["x"]),
                                       ("value", position(plot, mark["value"], "yticks", "y"), mark["y"])):
                    if abs(at - want) > 1.5:
                        found.append(f"order plot: the mark of {mark['value']} at place"
                                     f" {mark['place']} stands at {at:.1f}; its {what} puts it at"
                                     f" {want:.1f}")
                continue
            want = position(plot, mark["value"] + offset)
            if abs(mark["x"] - want) > 1.5:
                found.append(f"{plot['kind']} plot: a {mark['kind']} mark of {mark['value']} stands"
                             f" at x {mark['x']:.1f}; its value puts it at {want:.1f}")
            if mark["kind"] in COLOURS and not drawn(shot, mark, COLOURS[mark["kind"]]):
                found.append(f"{plot['kind']} plot: the {mark['kind']} mark of {mark['value']}"
                             " is not drawn in its colour where it stands")
        for band in plot["bands"]:
            for end, at in ((band["low"], band["left"]), (band["high"], band["right"])):
                if band["kind"] in ("interval", "bar") and abs(at - position(plot, end)) > 1.5:
                    found.append(f"{plot['kind']} plot: the {band['kind']} ends at x {at:.1f};"
                                 f" {end} puts it at {position(plot, end):.1f}")
    return found


def write(directory, name, content):
    path = os.path.join(directory, name)
    with open(path, "wb") as out:
        out.write(content)
    return path


def reports(chooser, runs, float_base, double_base):
    return "".join(f"float\t{float_base + chooser.randint(0, 90000)}\n"
                   f"Double\t{double_base + chooser.randint(0, 90000)}\n"
                   for _ in range(runs)).encode()


def summary(*args):
    result = wine_start.run([*SUMMARY, *args], CRLF, capture_output=True, timeout=120)
    if result.returncode:
        raise AssertionError(result.stderr.decode())
    return result.stdout.replace(b"\r\n", b"\n") if CRLF else result.stdout


class Page(unittest.TestCase):
    BASE, BASE_ESCAPED = (("base & one.txt", "base &amp; one.txt") if CRLF else
                          ("base & <one>.txt", "base &amp; &lt;one&gt;.txt"))

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        chooser = random.Random(16)
        directory = cls.scratch.name
        # Windows' file names hold no < or >; an & is enough to need escaping there.
        cls.base = write(directory, cls.BASE, reports(chooser, 30, 3_800_000, 3_700_000))
        cls.later = write(directory, "later.txt", reports(chooser, 30, 3_900_000, 3_690_000)
                          + b"only_later\t5\n")
        cls.browser = Browser(os.path.join(directory, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.scratch.cleanup()

    def render(self, html, name):
        return self.browser.render(write(self.scratch.name, name, html))

    def test_the_pooled_page(self):
        html = summary("--format=html", self.base)
        page, shot = self.render(html, "pooled.html")
        self.assertEqual(faults(page, shot, [("float", 30), ("Double", 30)], []), [])
        self.assertEqual([p["kind"] for p in page["plots"]],
                         ["counts", "order", "counts", "order", "ratios", "order"])
        self.assertEqual([p["label"] for p in page["plots"] if p["kind"] == "order"],
                         ["float", "Double", "Double/float"])
        self.assertEqual(sum(m["kind"] == "run" for m in page["plots"][2]["marks"]), 30)
        # The table's figures, digit for digit as the table format prints them.
        text = summary(self.base).decode().splitlines()
        table = text[text.index("") + 1:]  # after the answer that leads the text
        self.assertEqual([" ".join(row) for row in page["tables"][0]],
                         [" ".join(line.split()) for line in table[:3]])
        self.assertIn(self.BASE_ESCAPED, html.decode())  # the name is text, not markup
        # the answer leads: Double/float's verdict before the warnings and every group's details
        self.assertLess(html.index(b'<section class="verdict">'), html.index(b'<section class="group">'))
        self.assertIn(os.path.basename(self.base), page["title"])

    def test_the_compare_page(self):
        html = summary("--format=html", "--compare", self.base, self.later)
        # the answer leads: the comparisons before every group's details
        self.assertLess(html.index(b'<section class="comparison">'), html.index(b'<section class="group">'))
        page, shot = self.render(html, "compare.html")
        self.assertEqual(faults(page, shot, self.COMPARED, [("float", self.later),
                                                            ("Double", self.later)]), [])
        self.assertIn("later.txt", page["title"])

    COMPARED = [("float", 30), ("Double", 30), ("float", 30), ("Double", 30), ("only_later", 1)]

    def test_broken_pages_fail(self):
        html = summary("--format=html", "--compare", self.base, self.later).decode()
        plot = html.index('<svg class="plot')
        # an element left open inside a plot: what follows it is no longer drawn where it was
        unclosed = html[:plot] + html[plot:].replace("</text>", "", 1)
        # a plot cut short: its marks and axis lost
        cut = html[:html.index('<circle class="run"')] + html[html.index("</svg>", plot):]
        at = html.index('<circle class="run"')
        cx = html.index('cx="', at) + 4
        moved = html[:cx] + str(float(html[cx:html.index('"', cx)]) + 30) + html[html.index('"', cx):]
        for name, broken in (("an unclosed element", unclosed), ("a cut plot", cut),
                             ("a mark moved", moved)):
            with self.subTest(name):
                page, shot = self.render(broken.encode(), "broken.html")
                self.assertNotEqual(faults(page, shot, self.COMPARED, [("float", self.later),
                                                                       ("Double", self.later)]), [])


class Pages(unittest.TestCase):
    """Pages that stretch what a plot must hold: outliers, huge counts, many runs, comments."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.browser = Browser(os.path.join(cls.scratch.name, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.scratch.cleanup()

    def page(self, content, *options):
        path = write(self.scratch.name, "input.txt", content)
        html = summary("--format=html", *options, path)
        return self.browser.render(write(self.scratch.name, "page.html", html))

    def test_far_outliers_stay_off_the_axis(self):
        chooser = random.Random(3)
        pairs = [(4_000_000 + chooser.randint(0, 40000), 3_900_000 + chooser.randint(0, 40000))
                 for _ in range(59)] + [(4_010_000, 12_960_000)]
        page, shot = self.page(b"".join(b"float\t%d\nDouble\t%d\n" % p for p in pairs))
        self.assertEqual(faults(page, shot, [("float", 60), ("Double", 59)], []), [])
        counts, ratios = page["plots"][2], page["plots"][4]
        self.assertEqual([b["kind"] for b in counts["bands"]][-1], "bin open")
        self.assertIn("1 far outlier in the grey open bin", counts["caption"])
        # The ratio axis spans the runs that are not far outliers, not the one at 3.2.
        self.assertLess(ratios["ticks"][-1]["value"], 1.1)
        self.assertEqual(sum(m["kind"] == "run" for m in ratios["marks"]), 59)
        self.assertIn("1 far outlier left off the axis", ratios["caption"])
        self.assertEqual(len(page["warnings"]), 1)
        self.assertTrue(page["warnings"][0].startswith("Double in "), page["warnings"])

    def test_any_count_keeps_its_tick_labels_inside_the_plot(self):
        cases = {
            "huge counts close together": b"".join(b"a\t%d\n" % (2**62 + 7 * k) for k in range(50)),
            "one count of 2^51": b"a\t2251799813685248\n",
            "the extremes": b"a\t9223372036854775807\na\t-9223372036854775808\n",
            "a million runs' worth of counts": b"".join(b"float\t%d\nDouble\t%d\n" % (4_190_000 + k % 97 * 331, 4_200_000 + k % 89 * 337) for k in range(20000)),
        }
        for name, content in cases.items():
            with self.subTest(name):
                page, shot = self.page(content)
                found = [f for f in faults(page, shot, [(p["label"], sum(m["kind"] == "run" for m in p["marks"]))
                                                        for p in page["plots"] if p["figure"] == "label-plot"], [])
                         if "reaches beyond" in f]
                self.assertEqual(found, [])

    def test_many_runs_draw_blocks_and_a_histogram_of_ratios(self):
        content = b"".join(b"float\t%d\nDouble\t%d\n" % (4_000_000 + k % 101 * 100, 3_900_000 + k % 103 * 100)
                           for k in range(3000))
        page, shot = self.page(content)
        self.assertEqual(faults(page, shot, [("float", 0), ("Double", 0)], []), [])
        ratios = page["plots"][4]
        self.assertEqual(ratios["kind"], "ratios")
        self.assertGreater(sum(b["kind"] == "bin" for b in ratios["bands"]), 10)
        self.assertTrue(ratios["caption"].startswith("The runs' Double/float in a histogram"))
        orders = [p for p in page["plots"] if p["kind"] == "order"]
        self.assertTrue(all(len(p["marks"]) == 1000 for p in orders), [len(p["marks"]) for p in orders])
        self.assertIn("each circle the median of 3 runs in a row", orders[0]["caption"])

    def test_captions_say_one_run_and_begin_with_a_capital(self):
        page, shot = self.page(b"# run-id: abc\n# host: a machine\nfloat\t5\nDouble\t6\n")
        captions = [p["caption"] for p in page["plots"]]
        self.assertTrue(captions[0].startswith("float: 1 run in bins"), captions[0])
        for caption in captions:
            self.assertTrue(caption.startswith(("float", "Double")) or caption[0].isupper(), caption)
        self.assertEqual(page["metadata"], [os.path.join(self.scratch.name, "input.txt")])
        self.assertIn(["host", "a machine"], page["tables"][0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
