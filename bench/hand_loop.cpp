// SPDX-License-Identifier: MIT
// The yardstick bench/costs_precision.sh holds divbench-costs against: a minimal hand-written
// measurement that shares no code with it. For divsd, divss and mulsd, one dependent chain
// (latency) and eight independent chains (throughput), 16 instructions a round, each trial
// timed with rdtsc and turned into cycles by a chain of dependent additions (one a cycle) timed
// just before and just after it, the higher of the two, as an interrupted chain only reads low.
// Of 15 trials it prints per figure "FORM KIND LOWEST SPREAD MEDIAN": the lowest trial, SPREAD
// the distance from it to the fifth lowest as a share of it, and the median trial, as the
// lowest alone may be a rare state the core is seldom in.
#include <x86intrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint64_t rounds = 10'000;  // 160,000 instructions a trial
constexpr std::uint64_t additions = 1'000'000;
constexpr int trials = 15;

// Cycles per tick now: a chain of dependent additions, one a cycle.
double cycles_per_tick() {
  std::uint64_t n = additions / 100, value = 0;
  const std::uint64_t start = __rdtsc();
  asm volatile("1:\n\t.rept 100\n\tadd $1, %[v]\n\t.endr\n\tsub $1, %[n]\n\tjnz 1b"
               : [v] "+r"(value), [n] "+r"(n)
               :
               : "cc");
  return static_cast<double>(additions) / static_cast<double>(__rdtsc() - start);
}

const double divisors[3] = {1.1, 1 / 1.1, 1.5};  // the two divisors, and the chains' start
const float single_divisors[3] = {1.1f, 1 / 1.1f, 1.5f};

// Each loop: xmm8 and xmm9 hold the two divisors (or factors), the chains start at 1.5, as
// divbench-costs's do: a division's time may depend on its operands.
#define LOOP(body)                                                                    \
  [](std::uint64_t n) {                                                               \
    const auto start = __rdtsc();                                                     \
    asm volatile(body                                                                 \
                 : [n] "+r"(n)                                                        \
                 : [d] "r"(divisors), [f] "r"(single_divisors)                        \
                 : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", \
                   "xmm8", "xmm9");                                                   \
    return static_cast<std::uint64_t>(__rdtsc() - start);                             \
  }
#define SD_SETUP                                                                      \
  "movsd (%[d]),%%xmm8\n\tmovsd 8(%[d]),%%xmm9\n\tmovsd 16(%[d]),%%xmm0\n\t"         \
  "movapd %%xmm0,%%xmm1\n\tmovapd %%xmm0,%%xmm2\n\t"                                  \
  "movapd %%xmm0,%%xmm3\n\tmovapd %%xmm0,%%xmm4\n\tmovapd %%xmm0,%%xmm5\n\t"          \
  "movapd %%xmm0,%%xmm6\n\tmovapd %%xmm0,%%xmm7\n\t"
#define SS_SETUP                                                                      \
  "movss (%[f]),%%xmm8\n\tmovss 4(%[f]),%%xmm9\n\tmovss 8(%[f]),%%xmm0\n\t"          \
  "movaps %%xmm0,%%xmm1\n\tmovaps %%xmm0,%%xmm2\n\t"                                  \
  "movaps %%xmm0,%%xmm3\n\tmovaps %%xmm0,%%xmm4\n\tmovaps %%xmm0,%%xmm5\n\t"          \
  "movaps %%xmm0,%%xmm6\n\tmovaps %%xmm0,%%xmm7\n\t"
#define ONE_CHAIN(op) "1:\n\t.rept 8\n\t" op " %%xmm8,%%xmm0\n\t" op " %%xmm9,%%xmm0\n\t.endr\n\t"
#define EIGHT_CHAINS(op)                                                              \
  "1:\n\t" op " %%xmm8,%%xmm0\n\t" op " %%xmm8,%%xmm1\n\t" op " %%xmm8,%%xmm2\n\t"     \
  op " %%xmm8,%%xmm3\n\t" op " %%xmm8,%%xmm4\n\t" op " %%xmm8,%%xmm5\n\t"             \
  op " %%xmm8,%%xmm6\n\t" op " %%xmm8,%%xmm7\n\t" op " %%xmm9,%%xmm0\n\t"             \
  op " %%xmm9,%%xmm1\n\t" op " %%xmm9,%%xmm2\n\t" op " %%xmm9,%%xmm3\n\t"             \
  op " %%xmm9,%%xmm4\n\t" op " %%xmm9,%%xmm5\n\t" op " %%xmm9,%%xmm6\n\t"             \
  op " %%xmm9,%%xmm7\n\t"
#define STEP "sub $1, %[n]\n\tjnz 1b"

struct Loop {
  const char *form, *kind;
  std::uint64_t (*run)(std::uint64_t);
};

const Loop loops[] = {
    {"divsd", "latency", LOOP(SD_SETUP ONE_CHAIN("divsd") STEP)},
    {"divsd", "throughput", LOOP(SD_SETUP EIGHT_CHAINS("divsd") STEP)},
    {"divss", "latency", LOOP(SS_SETUP ONE_CHAIN("divss") STEP)},
    {"divss", "throughput", LOOP(SS_SETUP EIGHT_CHAINS("divss") STEP)},
    {"mulsd", "latency", LOOP(SD_SETUP ONE_CHAIN("mulsd") STEP)},
    {"mulsd", "throughput", LOOP(SD_SETUP EIGHT_CHAINS("mulsd") STEP)},
};

}  // namespace

int main() {
  for (int warm = 0; warm < 200; ++warm) cycles_per_tick();  // the core's clock rises
  for (const Loop& loop : loops) {
    std::vector<double> cycles;
    for (int t = 0; t < trials; ++t) {
      const double before = cycles_per_tick();
      const auto ticks = static_cast<double>(loop.run(rounds));
      const double clock = std::max(before, cycles_per_tick());
      cycles.push_back(ticks * clock / static_cast<double>(rounds * 16));
    }
    std::sort(cycles.begin(), cycles.end());
    std::printf("%s %s %.4f %.4f %.4f\n", loop.form, loop.kind, cycles[0],
                cycles[4] / cycles[0] - 1, cycles[trials / 2]);
  }
  return 0;
}
