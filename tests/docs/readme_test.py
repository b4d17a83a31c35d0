#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that README.md's commands run as written, after the README's own build steps.

Usage: readme_test.py README PRESETS BUILD

Every indented `$ COMMAND` line is run through the shell in a scratch directory of its own
(holding a copy of the repository's docs/runs, which commands may read), with every build
directory that the README makes (build/release, build/clang, ...) standing for BUILD, the build
under test. It must exit 0, and its output must have the shape of the sample below it:
- The sample's lines that begin with the program's name and a colon are its standard error, the
  others its standard output; each stream is compared with its own lines, in order.
- Line for line: a table line (with a tab or a run of spaces inside) has the same words, and
  numbers where the sample has numbers; a prose line has the same words up to its first number,
  and a number there. Digits inside words (a directory's date, `r64`) are not compared, nor a
  table row's closing verdict (slower, faster, within N%, no difference shown).
- A run of warnings (`PROGRAM: warning: ...`) stands for one or more of them: which findings a
  session makes depends on the machine's state during it. A line `...` stands for any lines.
- A sample's rows of 512-bit forms (`zmm`) are left out on a processor without AVX-512.
- A sentence that goes on past 100 columns in lines indented by four spaces, as the programs
  print them, counts as one line, in the sample and in the output alike.
The other indented commands (the build, the tests, the install, the Debian example) are not run;
what they name must exist: presets in PRESETS of the kind they are used as, scripts in the
repository, and build directories that an earlier command of the README makes. An indented
command of a built program (`build/release/divbench-summary ... > report.html`) runs, and must
exit 0 with nothing but warnings on standard error.
Prints every fault, with the README's line and the output's line, and exits 1 when there is one.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

NUMBER = re.compile(r"[-+−<>=]?\d[\d,]*(\.\d+)?[%×]?")
VERDICT = re.compile(r"\s+(slower|faster|within \S+%|no difference shown)$")
ELLIPSIS = "..."


def is_number(word):
    return bool(NUMBER.fullmatch(word.strip("(),;:")))


def masked(word):
    return re.sub(r"\d+", "#", word)


def is_table(line):
    return "\t" in line or re.search(r"\S {2,}\S", line) is not None


def shape_fault(sample, output):
    """None when `output` has the shape of `sample`, else what differs."""
    if is_table(sample):
        sample, output = VERDICT.sub(" <verdict>", sample), VERDICT.sub(" <verdict>", output)
        want, got = sample.split(), output.split()
        if len(want) != len(got):
            return f"{len(got)} words where the sample has {len(want)}"
        for i, (w, g) in enumerate(zip(want, got), 1):
            if is_number(w) != is_number(g) or (not is_number(w) and masked(w) != masked(g)):
                return f"word {i} is {g!r} where the sample has {w!r}"
        return None
    want, got = sample.split(), output.split()
    lead = next((i for i, w in enumerate(want) if is_number(w)), None)
    compared = want if lead is None else want[:lead]
    for i, w in enumerate(compared):
        if i >= len(got):
            return f"it ends at word {i}, before the sample's {w!r}"
        if masked(got[i]) != masked(w):
            return f"word {i + 1} is {got[i]!r} where the sample has {w!r}"
    if lead is None and len(got) > len(want):
        return f"it goes on after the sample's line ends, with {got[len(want)]!r}"
    if lead is not None and (len(got) <= lead or not is_number(got[lead])):
        return f"word {lead + 1} is not a number, as the sample's {want[lead]!r} is"
    return None


def unwrapped(lines, text=lambda line: line, joined=lambda line, more: more):
    """Lines with the lines that go on a sentence past 100 columns (indented by four spaces, as
    the programs print them) joined back onto the line they continue."""
    whole = []
    for line in lines:
        if whole and text(line).startswith("    ") and text(line).strip():
            whole[-1] = joined(whole[-1], text(whole[-1]) + " " + text(line).strip())
        else:
            whole.append(line)
    return whole


def match(sample, output, warning, where, faults):
    """Matches the sample's lines [(readme line, text)] with the output's lines, adding each
    fault to `faults`; a sentence wrapped over lines counts as its one line."""
    sample = unwrapped(sample, lambda line: line[1], lambda line, more: (line[0], more))
    output = unwrapped(output)
    out = 0
    for k, (line_number, text) in enumerate(sample):
        if text == ELLIPSIS:
            rest = [t for _, t in sample[k + 1:]]
            # Any lines: up to the first output line with the shape of the next sample line; when
            # none has it, the lines left are set beside the sample's last lines, whose fault
            # the comparison then names.
            if not rest:
                return
            start = out
            while out < len(output) and shape_fault(rest[0], output[out]) is not None:
                out += 1
            if out == len(output):
                out = max(start, len(output) - len(rest))
            continue
        if text.startswith(warning):
            if k > 0 and sample[k - 1][1].startswith(warning):
                continue  # one run of warnings in the sample, one or more in the output
            if out >= len(output) or not output[out].startswith(warning):
                faults.append(f"README.md:{line_number}: {where} has no warning at its line "
                              f"{out + 1}, where the sample has one:\n    sample: {text}")
                return
            while out < len(output) and output[out].startswith(warning):
                out += 1
            continue
        if out >= len(output):
            faults.append(f"README.md:{line_number}: {where} ends after {len(output)} lines, "
                          f"before this sample line:\n    sample: {text}")
            return
        fault = shape_fault(text, output[out])
        if fault:
            faults.append(f"README.md:{line_number}: {where} line {out + 1} differs from the "
                          f"sample: {fault}\n    sample: {text}\n    output: {output[out]}")
            return
        out += 1
    if out < len(output):
        faults.append(f"README.md:{sample[-1][0] if sample else '?'}: {where} has "
                      f"{len(output) - out} lines more than the sample, from its line {out + 1}:"
                      f"\n    output: {output[out]}")


def indented_blocks(lines):
    """The README's indented lines, as (line number, text without the indent)."""
    return [(n, line[4:]) for n, line in enumerate(lines, 1) if line.startswith("    ")]


def samples_and_commands(lines):
    """The `$ COMMAND` samples [(line number, command, [(line number, text)])] and the other
    indented commands [(line number, command)], in the README's order."""
    items, sample = [], None
    for n, line in enumerate(lines, 1):
        indented = line.startswith("    ")
        if sample is not None and (indented or not line.strip()) and \
                not line[4:].startswith("$ "):
            sample[2].append((n, line[4:].rstrip()))
            continue
        if sample is not None:
            while sample[2] and not sample[2][-1][1]:
                sample[2].pop()
            sample = None
        if indented and line[4:].startswith("$ "):
            sample = (n, line[6:].strip(), [])
            items.append(sample)
        elif indented and line.strip() and not line.startswith("     "):
            items.append((n, line[4:].strip()))
    if sample is not None:
        while sample[2] and not sample[2][-1][1]:
            sample[2].pop()
    return items


def binary_dirs(presets_file):
    """Each configure preset's build directory, relative to the source."""
    presets = {p["name"]: p for p in json.load(open(presets_file))["configurePresets"]}

    def binary_dir(name):
        preset = presets[name]
        if "binaryDir" in preset:
            return preset["binaryDir"].replace("${presetName}", name) \
                .replace("${sourceDir}/", "")
        parents = preset.get("inherits", [])
        return binary_dir(parents if isinstance(parents, str) else parents[0]) \
            if parents else None
    return {name: binary_dir(name) for name in presets}


class Readme:
    def __init__(self, readme, presets_file, build):
        self.root = os.path.dirname(os.path.abspath(readme))
        self.lines = open(readme, encoding="utf-8").read().split("\n")
        presets = json.load(open(presets_file))
        self.kinds = {kind: {p["name"] for p in presets.get(kind + "Presets", [])}
                      for kind in ("configure", "build", "test", "workflow")}
        self.binary_dirs = binary_dirs(presets_file)
        self.build = os.path.abspath(build)
        self.built = set()  # the build directories that the README's commands make
        self.faults = []
        self.avx512 = "avx512f" in open("/proc/cpuinfo").read() \
            if os.path.exists("/proc/cpuinfo") else False

    def fault(self, line_number, text):
        self.faults.append(f"README.md:{line_number}: {text}")

    def check_part(self, n, words):
        """What one command of a `&&` chain names exists; a build directory it makes is noted."""
        while words and re.fullmatch(r"[A-Z_]+=.*", words[0]):
            words = words[1:]  # VAR=value before the command
        if not words:
            return
        program = words[0]
        for word in words:
            if re.match(r"(tests|bench|cmake|docs|src)/", word) and \
                    not os.path.exists(os.path.join(self.root, word)):
                self.fault(n, f"{word} does not exist")
        if program in ("cmake", "ctest"):
            kind = "configure"
            for option, kinds in (("--build", "build"), ("--workflow", "workflow"),
                                  ("--install", None)):
                if option in words:
                    kind = kinds
            if program == "ctest":
                kind = "test"
            if "--preset" in words and kind:
                preset = words[words.index("--preset") + 1]
                if preset not in self.kinds[kind]:
                    self.fault(n, f"no {kind} preset {preset!r} in CMakePresets.json")
                elif kind in ("configure", "workflow") and preset in self.binary_dirs:
                    self.built.add(self.binary_dirs[preset])
            for option in ("-B",):
                if option in words:
                    self.built.add(words[words.index(option) + 1].rstrip("/"))
            for option in ("--build", "--install", "--test-dir"):
                if option in words and words[words.index(option) + 1] != "--preset":
                    directory = words[words.index(option) + 1].rstrip("/")
                    if directory not in self.built:
                        self.fault(n, f"{directory} is not made by a command before it")
        elif program.startswith("build/"):
            self.check_program(n, program)

    def check_program(self, n, path):
        """A build directory's program: the directory is made before, the build has it."""
        directory, name = os.path.split(path)
        if directory not in self.built:
            self.fault(n, f"{path}: {directory} is not made by a command before it")
            return False
        if not os.path.exists(os.path.join(self.build, name)):
            print(f"README.md:{n}: skipped: this build has no {name}")
            return False
        return True

    def local(self, command):
        """The command with every build directory the README made standing for the build."""
        for directory in sorted(self.built, key=len, reverse=True):
            command = re.sub(rf"(?<![\w/.-]){re.escape(directory)}/", self.build + "/", command)
        return command

    def run(self, n, command, scratch):
        """Runs the command in `scratch`, after checking that every build directory it names
        is made before; None when one is not."""
        for word in shlex.split(command):
            if word.startswith("build/") and "/" in word[6:] and \
                    os.path.dirname(word) not in self.built:
                self.fault(n, f"{word}: {os.path.dirname(word)} is not made by a command before it")
                return None
        return subprocess.run(self.local(command), shell=True, cwd=scratch, text=True,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=300)

    def check(self):
        # A scratch directory of its own for each command: two sessions begun in one second
        # in one directory name the second's directory with a suffix ("-2"), which no sample
        # shows.
        with tempfile.TemporaryDirectory() as scratches:
            for item in samples_and_commands(self.lines):
                scratch = tempfile.mkdtemp(dir=scratches)
                runs = os.path.join(self.root, "docs", "runs")
                if os.path.isdir(runs):
                    shutil.copytree(runs, os.path.join(scratch, "docs", "runs"))
                if len(item) == 3:
                    self.check_sample(*item, scratch)
                else:
                    self.check_command(*item, scratch)
        return self.faults

    def check_command(self, n, command, scratch):
        for part in command.split("&&"):
            try:
                words = shlex.split(part)
            except ValueError as error:
                self.fault(n, f"cannot read {part.strip()!r}: {error}")
                continue
            self.check_part(n, words)
        if command.startswith("build/") and "&&" not in command:
            if not self.check_program(n, shlex.split(command)[0]):
                return
            ran = self.run(n, command, scratch)
            if ran is None:
                return
            warning = os.path.basename(command.split()[0]) + ": warning:"
            complaints = [line for line in unwrapped(ran.stderr.splitlines())
                          if not line.startswith(warning)]
            if ran.returncode != 0 or complaints:
                self.fault(n, f"{command!r} exited {ran.returncode}: {ran.stderr.strip()}")

    def check_sample(self, n, command, sample, scratch):
        path = shlex.split(command)[0]
        if not self.check_program(n, path):
            return
        name = os.path.basename(path)
        if not self.avx512:
            sample = [(k, t) for k, t in sample if not (is_table(t) and " zmm " in t)]
        ran = self.run(n, command, scratch)
        if ran is None:
            return
        if ran.returncode != 0:
            self.fault(n, f"{command!r} exited {ran.returncode}:\n{ran.stderr}")
            return
        prefix = name + ":"
        # a wrapped sentence's lines go with its first line's stream
        sample = unwrapped(sample, lambda line: line[1], lambda line, more: (line[0], more))
        errors = [(k, t) for k, t in sample if t.startswith(prefix) or t == ELLIPSIS]
        outputs = [(k, t) for k, t in sample if not t.startswith(prefix)]
        for part, lines, stream in ((outputs, ran.stdout, "standard output"),
                                    (errors, ran.stderr, "standard error")):
            lines = lines.rstrip("\n").split("\n") if lines.strip() else []
            if all(t == ELLIPSIS for _, t in part):
                continue
            match(part, [line.rstrip() for line in lines], prefix + " warning:",
                  f"the {stream} of {command!r}", self.faults)


def main():
    readme, presets, build = sys.argv[1:4]
    faults = Readme(readme, presets, build).check()
    for fault in faults:
        print(fault)
    print(f"{len(faults)} faults in README.md's commands" if faults else
          "README.md's commands run as written")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
