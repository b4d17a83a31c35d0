// SPDX-License-Identifier: MIT
// The division divbench's passes run, as divbench-costs names its form: the one whose
// reciprocal throughput the passes are set beside. "" where divbench-costs has no kernels.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
inline constexpr const char* pass_division = "divsd";
#elif defined(__aarch64__)
inline constexpr const char* pass_division = "fdiv d";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr const char* pass_division = "fdiv.d";
#else
inline constexpr const char* pass_division = "";
#endif
