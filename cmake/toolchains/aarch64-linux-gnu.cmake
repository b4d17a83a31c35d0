# SPDX-License-Identifier: MIT
# aarch64 Linux with Debian's g++-aarch64-linux-gnu; every test runs under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)  # GoogleTest builds C too
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
set(DIVBENCH_OBJDUMP aarch64-linux-gnu-objdump CACHE FILEPATH "GNU objdump for the target")
