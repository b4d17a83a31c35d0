#!/usr/bin/env python3
"""`cmake --install BUILD --prefix P` puts exactly the listed files under P, the programs
among them executable.

Usage: install_test.py CMAKE BUILD_DIR FILE...
"""
import os
import subprocess
import sys
import tempfile

cmake, build, wanted = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
with tempfile.TemporaryDirectory() as prefix:
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    found = sorted(os.path.relpath(os.path.join(top, name), prefix)
                   for top, _, names in os.walk(prefix) for name in names)
    programs = [name for name in found if name.startswith("bin/")]
    not_executable = [name for name in programs if not os.access(os.path.join(prefix, name), os.X_OK)]
if found != wanted or not_executable:
    print(f"installed: {found}\nwanted:    {wanted}\nnot executable: {not_executable}")
    sys.exit(1)
print("installed:", *found)
