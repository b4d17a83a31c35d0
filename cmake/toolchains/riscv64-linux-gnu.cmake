# SPDX-License-Identifier: MIT
# riscv64 Linux with Debian's g++-riscv64-linux-gnu; every test runs under qemu-riscv64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
set(CMAKE_C_COMPILER riscv64-linux-gnu-gcc)  # GoogleTest builds C too
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -L /usr/riscv64-linux-gnu)
set(DIVBENCH_OBJDUMP riscv64-linux-gnu-objdump CACHE FILEPATH "GNU objdump for the target")
