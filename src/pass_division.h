// SPDX-License-Identifier: MIT
// The division divbench's passes run, as divbench-costs names its form: the one whose
// reciprocal throughput the passes are set beside. "" where divbench-costs has no kernels.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define DIVBENCH_PASS_DIVISION "divsd"
#elif defined(__aarch64__)
#define DIVBENCH_PASS_DIVISION "fdiv d"
#elif defined(__riscv) && __riscv_xlen == 64
#define DIVBENCH_PASS_DIVISION "fdiv.d"
#else
#define DIVBENCH_PASS_DIVISION ""
#endif
inline constexpr const char* pass_division = DIVBENCH_PASS_DIVISION;
