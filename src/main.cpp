// SPDX-License-Identifier: MIT
// divbench: ticks of the processor's counter taken by 1024 x 1024 double-precision divisions
// of small integers, once storing every quotient in single precision, once in double.
#include <cstdint>
#include <cstdio>

#include "cycle_counter.h"
#include "report.h"

int main() {
  std::uint64_t Cycles;  // start value after a start reading, elapsed ticks after a stop
  // volatile: every quotient must really be stored, though nothing ever reads it back.
  [[maybe_unused]] volatile float single_result;
  [[maybe_unused]] volatile double double_result;

  Cycles = read_cycle_counter();
  for (std::int32_t dividend = 0; dividend < 1024; ++dividend) {
    for (std::int32_t divisor = 0; divisor < 1024; ++divisor) {
      // Zero instructions; the compiler must assume both counters changed here, so it cannot
      // convert the dividend once per row or turn the divisor into a double stepped by 1.0.
      asm volatile("" : "+r"(dividend), "+r"(divisor));
      single_result =
          static_cast<float>(static_cast<double>(dividend) / static_cast<double>(divisor));
    }
  }
  Cycles = read_cycle_counter() - Cycles;
  write_report_line(stdout, "float", Cycles);

  Cycles = read_cycle_counter();
  for (std::int32_t dividend = 0; dividend < 1024; ++dividend) {
    for (std::int32_t divisor = 0; divisor < 1024; ++divisor) {
      asm volatile("" : "+r"(dividend), "+r"(divisor));  // as above
      double_result = static_cast<double>(dividend) / static_cast<double>(divisor);
    }
  }
  Cycles = read_cycle_counter() - Cycles;
  write_report_line(stdout, "Double", Cycles);

  return finish_report(stdout);
}
