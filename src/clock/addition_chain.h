// SPDX-License-Identifier: MIT
// A chain of dependent integer additions, the yardstick of the core's clock: each addition
// reads the result of the one before, so they run one a cycle on every processor this project
// targets, however wide it is. The loop's own counter is independent of the chain and runs
// beside it. Expanded in place, like the counter's readings.
#pragma once

#include <cstdint>

// Additions per round of the loop, which each .rept below writes and the figures count: enough
// that the loop's step and branch hide beside them.
#define DIVBENCH_CHAIN_ADDITIONS 100
#define DIVBENCH_QUOTED(n) DIVBENCH_QUOTED_TEXT(n)
#define DIVBENCH_QUOTED_TEXT(n) #n
constexpr std::uint64_t chain_additions_per_round = DIVBENCH_CHAIN_ADDITIONS;

#if defined(__x86_64__) || defined(__i386__)
__attribute__((always_inline)) inline void run_addition_chain(std::uint64_t rounds_given) {
  unsigned long chain = 0, rounds = static_cast<unsigned long>(rounds_given);  // a register's width
  asm volatile(
      "1:\n\t"
      ".rept " DIVBENCH_QUOTED(DIVBENCH_CHAIN_ADDITIONS) "\n\t"
      "add $1, %[chain]\n\t"
      ".endr\n\t"
      "sub $1, %[rounds]\n\t"
      "jnz 1b"
      : [chain] "+r"(chain), [rounds] "+r"(rounds)
      :
      : "cc");
}

#elif defined(__aarch64__)
__attribute__((always_inline)) inline void run_addition_chain(std::uint64_t rounds_given) {
  unsigned long chain = 0, rounds = static_cast<unsigned long>(rounds_given);  // a register's width
  asm volatile(
      "1:\n\t"
      ".rept " DIVBENCH_QUOTED(DIVBENCH_CHAIN_ADDITIONS) "\n\t"
      "add %[chain], %[chain], #1\n\t"
      ".endr\n\t"
      "subs %[rounds], %[rounds], #1\n\t"
      "b.ne 1b"
      : [chain] "+r"(chain), [rounds] "+r"(rounds)
      :
      : "cc");
}

#elif defined(__riscv) && __riscv_xlen == 64
__attribute__((always_inline)) inline void run_addition_chain(std::uint64_t rounds_given) {
  unsigned long chain = 0, rounds = static_cast<unsigned long>(rounds_given);  // a register's width
  asm volatile(
      "1:\n\t"
      ".rept " DIVBENCH_QUOTED(DIVBENCH_CHAIN_ADDITIONS) "\n\t"
      "addi %[chain], %[chain], 1\n\t"
      ".endr\n\t"
      "addi %[rounds], %[rounds], -1\n\t"
      "bnez %[rounds], 1b"
      : [chain] "+r"(chain), [rounds] "+r"(rounds));
}

#else
#error "no chain of one-cycle additions is written for this target"
#endif
