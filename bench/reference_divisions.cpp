// SPDX-License-Identifier: MIT
// The yardstick for divbench's passes: 1024 x 1024 independent scalar double divisions in a
// hand-written x86-64 loop, timed with the same counter and printed as "reference<TAB>ticks".
// Each divsd starts from a fresh copy of the dividend, so no division waits for another: the
// loop runs at the divider's throughput, the least a pass of divbench could cost.
#include <cstdint>
#include <cstdio>

#include "cycle_counter.h"
#include "report.h"

int main() {
  std::uint64_t count = 1024 * 1024;
  const double dividend = 1023.0, divisor = 7.0;
  std::uint64_t Cycles = read_cycle_counter();
  asm volatile(
      "1:\n\t"
      "movapd %[dividend], %%xmm0\n\t"
      "divsd %[divisor], %%xmm0\n\t"
      "dec %[count]\n\t"
      "jnz 1b"
      : [count] "+r"(count)
      : [dividend] "x"(dividend), [divisor] "x"(divisor)
      : "xmm0", "cc");
  Cycles = read_cycle_counter() - Cycles;
  write_report_line(stdout, "reference", Cycles);
  return finish_report(stdout);
}
