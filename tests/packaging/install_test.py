#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`cmake --install BUILD --prefix P --strip` puts exactly the listed files under P, the
programs among them executable and stripped: no symbol table, no debug information.

Usage: install_test.py CMAKE BUILD_DIR OBJDUMP FILE...
"""
import os
import re
import subprocess
import sys
import tempfile

cmake, build, objdump, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sorted(sys.argv[4:])


def unstripped(path):
    """What a stripped program would not hold: its symbols, its debug sections."""
    symbols = subprocess.run([objdump, "-t", path], capture_output=True, text=True).stdout
    sections = subprocess.run([objdump, "-h", path], capture_output=True, text=True).stdout
    found = re.findall(r"\s(\.debug\w*)\s", sections)
    if "no symbols" not in symbols:
        found.insert(0, "a symbol table")
    return found


with tempfile.TemporaryDirectory() as prefix:
    subprocess.run([cmake, "--install", build, "--prefix", prefix, "--strip"], check=True,
                   stdout=subprocess.DEVNULL)
    found = sorted(os.path.relpath(os.path.join(top, name), prefix)
                   for top, _, names in os.walk(prefix) for name in names)
    programs = [name for name in found if name.startswith("bin/") or name.endswith(".exe")]
    faults = [f"{name} is not executable" for name in programs
              if not os.access(os.path.join(prefix, name), os.X_OK)]
    faults += [f"{name} holds {', '.join(left)}" for name in programs
               if (left := unstripped(os.path.join(prefix, name)))]
if found != wanted or faults:
    print(f"installed: {found}\nwanted:    {wanted}", *faults, sep="\n")
    sys.exit(1)
print("installed, stripped:", *found)
