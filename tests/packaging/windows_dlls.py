#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows programs run on a plain Windows: every DLL they import is one that Windows
itself ships, none of MinGW's runtime (libstdc++-6.dll, libgcc_s_seh-1.dll,
libwinpthread-1.dll), which the static link must have folded in.

Usage: windows_dlls.py OBJDUMP PROGRAM...
"""
import re
import subprocess
import sys

SYSTEM = re.compile(r"(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|user32|advapi32)\.dll",
                    re.IGNORECASE)
objdump, programs = sys.argv[1], sys.argv[2:]
failures = 0
for program in programs:
    headers = subprocess.run([objdump, "-p", program], check=True, capture_output=True,
                             text=True).stdout
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    foreign = [dll for dll in dlls if not SYSTEM.fullmatch(dll)]
    print(f"{program}: imports {', '.join(dlls) or 'nothing'}")
    if not dlls or foreign:
        print(f"FAIL  {program} needs {', '.join(foreign) or 'no DLL at all, which cannot be'}")
        failures += 1
sys.exit(1 if failures else 0)
