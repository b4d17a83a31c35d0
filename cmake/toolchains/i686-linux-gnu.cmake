# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with the host's GCC in -m32 mode and Debian's 32-bit libraries
# (lib32stdc++-12-dev, lib32gcc-12-dev, libc6-dev-i386). The 32-bit kernel headers that glibc's
# headers include come from linux-libc-dev-i386-cross, searched last so that they only fill
# that gap. The build itself forces SSE2 floating point on this target. The host runs the
# binaries natively: no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)  # GoogleTest builds C too
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/i686-linux-gnu/include")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/i686-linux-gnu/include")
set(DIVBENCH_OBJDUMP objdump CACHE FILEPATH "GNU objdump for the target")
