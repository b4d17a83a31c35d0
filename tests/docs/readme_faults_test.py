#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The faults readme_test.py must find, each in a small README of its own beside a copy of
CMakePresets.json, and a sound README it must pass.

Usage: readme_faults_test.py READMETEST PRESETS BUILD
"""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = "    cmake --preset release && cmake --build --preset release\n\n"
ONE_RUN = "    $ build/release/divbench\n    float\t3706820\n    Double\t3691792\n"
SESSION = ("    $ build/release/divbench-run --runs=5 --no-costs --no-clock{o}\n"
           "    divbench-run: 1 PROGRAM, 5 rounds after 2 warm-up rounds, pinned to CPU 14 (the "
           "last CPU allowed; --cpu=K chooses); files in divbench-runs-20261221-154030\n"
           "    ...\n"
           "    divbench-run: the runs are in divbench-runs-20261221-154030 (divbench.txt, "
           "summary.txt)\n")
SOUND = BUILD + ONE_RUN + "\n" + SESSION.format(o="")

# (what is wrong, the README, what the failure must say)
FAULTS = (
    ("a word of a table differs", SOUND.replace("float\t", "flaot\t"),
     "README.md:4: the standard output of 'build/release/divbench' line 1 differs from the "
     "sample: word 1 is 'float' where the sample has 'flaot'"),
    ("a word where a number is", SOUND.replace("3691792", "many"),
     "line 2 differs from the sample: word 2 is '"),
    ("a line more in the sample", SOUND.replace("Double\t3691792\n", "Double\t3691792\n    x\t1\n"),
     "README.md:6: the standard output of 'build/release/divbench' ends after 2 lines"),
    ("a line less in the sample", SOUND.replace("    Double\t3691792\n", ""),
     "has 1 lines more than the sample, from its line 2:\n    output: Double"),
    ("prose before its first number differs",
     SOUND.replace("1 PROGRAM, 5 rounds", "one PROGRAM, 5 rounds"),
     "README.md:8: the standard error of 'build/release/divbench-run --runs=5 --no-costs "
     "--no-clock' line 1 differs from the sample: word 2 is '1' where the sample has 'one'"),
    ("the last word of a line without numbers",
     SOUND.replace("summary.txt)", "summary.txt, costs.txt)"),
     "differs from the sample: word 8 is 'summary.txt)' where the sample has "
     "'summary.txt,'"),
    ("a warning where the output has none",
     SOUND.replace("Double\t3691792\n", "Double\t3691792\n    divbench: warning: none here\n"),
     "README.md:6: the standard error of 'build/release/divbench' has no warning at its line 1"),
    ("a word of a wrapped sentence's second line differs",
     SOUND.replace("the runs are in divbench-runs-20261221-154030 (divbench.txt, ",
                   "the runs are in\n        divbench-runs-20261221-154030 (divbench.text, "),
     "word 7 is '(divbench.txt,' where the sample has '(divbench.text,'"),
    ("a build directory no command makes",
     SOUND.replace("$ build/release/divbench\n", "$ build/clang-release/divbench\n"),
     "README.md:3: build/clang-release/divbench: build/clang-release is not made by a command "
     "before it"),
    ("a directory the sample's second run finds made",
     SOUND + "\n" + SESSION.format(o=" -o docs/runs"),
     "exited 1:\ndivbench-run: cannot make docs/runs/divbench.txt: File exists"),
    ("a preset that does not exist",
     SOUND.replace("--build --preset release", "--build --preset relase"),
     "README.md:1: no build preset 'relase' in CMakePresets.json"),
    ("a script that does not exist", "    tests/install_dependences.sh\n" + SOUND,
     "README.md:1: tests/install_dependences.sh does not exist"),
    ("an install from a directory no command makes",
     SOUND + "\nThen:\n\n    cmake --install build/mine\n",
     "build/mine is not made by a command before it"),
)


def check(test, presets, build, readme):
    with tempfile.TemporaryDirectory() as directory:
        shutil.copy(presets, os.path.join(directory, "CMakePresets.json"))
        os.makedirs(os.path.join(directory, "docs", "runs"))
        with open(os.path.join(directory, "docs", "runs", "divbench.txt"), "w") as file:
            file.write("# a session's runs\n")
        with open(os.path.join(directory, "README.md"), "w", encoding="utf-8") as file:
            file.write(readme)
        return subprocess.run([sys.executable, test, os.path.join(directory, "README.md"),
                               os.path.join(directory, "CMakePresets.json"), build],
                              capture_output=True, text=True, timeout=120)


def main():
    test, presets, build = sys.argv[1:4]
    failures = 0
    sound = check(test, presets, build, SOUND)
    if sound.returncode != 0:
        print(f"FAIL: the sound README is refused:\n{sound.stdout}{sound.stderr}")
        failures += 1
    for what, readme, message in FAULTS:
        ran = check(test, presets, build, readme)
        if ran.returncode != 1 or message not in ran.stdout:
            print(f"FAIL: {what}: exit {ran.returncode}, and not {message!r} in:\n{ran.stdout}"
                  f"{ran.stderr}")
            failures += 1
        else:
            print(f"ok: {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
