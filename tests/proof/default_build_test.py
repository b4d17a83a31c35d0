#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A build configured with no build type at all is optimised, as the project promises: a copy
of the source tree configured that way builds a divbench whose machine code passes the codegen
check as an optimised build. With --without-default, the copy's CMakeLists.txt loses the lines
that make such a build Release, and the same check must then fail.

Usage: default_build_test.py [--without-default] SOURCE_DIR CMAKE CXX TOOLCHAIN|- -- CHECK...
CHECK is the codegen check's command, to which the built program's path is added.
"""
import os
import shutil
import subprocess
import sys
import tempfile

DEFAULT = 'set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)'

args = sys.argv[1:]
without_default = args[0] == "--without-default"
args = args[without_default:]
split = args.index("--")
(source, cmake, cxx, toolchain), check = args[:split], args[split + 1:]

with tempfile.TemporaryDirectory() as scratch:
    copy = os.path.join(scratch, "source")
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("build", ".git"))
    if without_default:
        path = os.path.join(copy, "CMakeLists.txt")
        with open(path) as f:
            text = f.read()
        if DEFAULT not in text:
            sys.exit(f"default_build_test.py: CMakeLists.txt no longer holds {DEFAULT!r}")
        with open(path, "w") as f:
            f.write(text.replace(DEFAULT, ""))
    build = os.path.join(scratch, "build")
    configure = [cmake, "-S", copy, "-B", build, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={cxx}"]
    if toolchain != "-":
        configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    if "--steady-clock" in check:
        configure.append("-DDIVBENCH_STEADY_CLOCK=ON")
    # as a user configures who sets no flags: CMake would take them from the environment
    plain = {k: v for k, v in os.environ.items()
             if k not in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL, env=plain)
    subprocess.run([cmake, "--build", build, "--target", "divbench"], check=True,
                   stdout=subprocess.DEVNULL)
    program = [name for name in os.listdir(build) if name in ("divbench", "divbench.exe")]
    sys.exit(subprocess.run(check + [os.path.join(build, program[0])]).returncode)
