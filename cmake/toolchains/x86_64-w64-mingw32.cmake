# SPDX-License-Identifier: MIT
# 64-bit Windows with Debian's MinGW-w64 GCC (g++-mingw-w64-x86-64-posix, binutils-mingw-w64-
# x86-64); every test runs under Wine (wine, wine64). The programs link statically, so that they
# run on a plain Windows without MinGW's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)  # GoogleTest builds C too
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A Wine prefix of the build's own, quiet, and without the Mono and Gecko installers that a new
# prefix would otherwise ask for. The tests create it once, before anything else runs.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= wine)
set(DIVBENCH_OBJDUMP x86_64-w64-mingw32-objdump CACHE FILEPATH "GNU objdump for the target")
