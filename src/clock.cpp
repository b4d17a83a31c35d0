// SPDX-License-Identifier: MIT
// divbench-clock: how many core cycles one tick of divbench's counter is. It times a chain of
// dependent one-cycle additions with the same readings divbench takes, for about as long as
// one of its passes, eleven times, and prints the median of cycles per tick.
#include <cstdint>
#include <cstdio>

#include "addition_chain.h"
#include "cycle_counter.h"
#include "report.h"

namespace {

constexpr int runs = 11;                  // an odd number: the median is one of them
constexpr std::uint64_t rounds = 50'000;  // 5,000,000 additions, about as long as a pass

}  // namespace

int main() {
  std::uint64_t Cycles;  // start value after a start reading, elapsed ticks after a stop
  // Cycles per tick of each run, in ten-thousandths. volatile: read and written one at a time,
  // so that no compiler makes vector code of the sort below, which the emulator that checks
  // this program runs wrongly in AVX builds (-march=native).
  volatile std::int64_t figures[runs];
  int kept = 0;
  for (int run = 0; run < runs; ++run) {
    Cycles = read_cycle_counter();
    run_addition_chain(rounds);
    Cycles = read_cycle_counter() - Cycles;
    // A count at or below 0 measured nothing: the process moved to a processor whose counter
    // differs. The figure is rounded to the nearest ten-thousandth.
    if (static_cast<std::int64_t>(Cycles) > 0)
      figures[kept++] = static_cast<std::int64_t>(
          (rounds * chain_additions_per_round * 10'000 + Cycles / 2) / Cycles);
  }
  if (kept == 0) {
    std::fputs("divbench-clock: the counter did not advance in any run\n", stderr);
    return 1;
  }
  // The median of the few figures, sorted in place by hand: a library sort may call memmove,
  // which the check would have to step over.
  for (int i = 1; i < kept; ++i) {
    for (int k = i; k > 0 && figures[k - 1] > figures[k]; --k) {
      const std::int64_t larger = figures[k - 1];
      figures[k - 1] = figures[k];
      figures[k] = larger;
    }
  }
  write_figure(stdout, figures[kept / 2]);
  return finish_report(stdout, "divbench-clock");
}
