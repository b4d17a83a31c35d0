// SPDX-License-Identifier: MIT
// A yardstick for divbench-clock: a chain of 1,000,000 dependent integer multiplications, each
// squaring the result of the one before, timed with divbench's own counter readings and
// printed as "multiply<TAB>ticks". On every x86-64 core of the last fifteen years a 64-bit
// multiplication takes 3 cycles, so ticks x divbench-clock's cycles per tick / 1,000,000 must
// come out at 3.
#include <cstdint>
#include <cstdio>

#include "cycle_counter.h"
#include "report.h"

int main() {
  unsigned long chain = 3, rounds = 10'000;  // 100 multiplications a round
  std::uint64_t Cycles = read_cycle_counter();
#if defined(__x86_64__)
  asm volatile("1:\n\t.rept 100\n\timul %[chain], %[chain]\n\t.endr\n\tsub $1, %[rounds]\n\tjnz 1b"
               : [chain] "+r"(chain), [rounds] "+r"(rounds)
               :
               : "cc");
#elif defined(__aarch64__)
  asm volatile(
      "1:\n\t.rept 100\n\tmul %[chain], %[chain], %[chain]\n\t.endr\n\t"
      "subs %[rounds], %[rounds], #1\n\tb.ne 1b"
      : [chain] "+r"(chain), [rounds] "+r"(rounds)
      :
      : "cc");
#else
#error "no multiplication chain is written for this target"
#endif
  Cycles = read_cycle_counter() - Cycles;
  write_report_line(stdout, "multiply", Cycles);
  return finish_report(stdout);
}
