// SPDX-License-Identifier: MIT
// divbench-costs's arithmetic on fake kernels, whose ticks the tests choose: the yardstick's
// figure, the rounds each kernel is given, the medians and spreads, the multiplications a
// division costs and the bound of a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "clock/addition_chain.h"
#include "measure.h"

namespace {

// One tick is 1.25 cycles, but every fifth yardstick run is interrupted and reads low (its
// ticks twice as many): the median must not see them.
constexpr double cycles_per_tick = 1.25;
int clock_runs = 0;
std::uint64_t fake_clock(std::uint64_t rounds) {
  const double ticks = static_cast<double>(rounds * chain_additions_per_round) / cycles_per_tick;
  return static_cast<std::uint64_t>(++clock_runs % 5 == 0 ? 2 * ticks : ticks);
}

// A kernel of `hundredths` / 100 cycles an instruction. Its first call calibrates; the runs
// after it take 0, +3%, +1%, -2%, (nothing: a count of 0), +2%, -1%, +4%, 0, +1% and +2%
// longer: with the run that measured nothing left out, the median is +1%.
template <int hundredths>
std::uint64_t fake_kernel(std::uint64_t rounds) {
  static int calls = 0;
  static const double off[] = {0.01, 0, 0.03, 0.01, -0.02, 0, 0.02, -0.01, 0.04, 0.0, 0.01, 0.02};
  const double cycles = hundredths / 100.0 * static_cast<double>(rounds * kernel_per_round);
  if (++calls == 6) return 0;
  return static_cast<std::uint64_t>(cycles / cycles_per_tick * (1 + off[(calls - 1) % 12]));
}

Form form(const char* name, int elements, char kind, bool reference, Kernel latency,
          Kernel throughput) {
  return {name, elements, kind, reference, latency, throughput, "", ""};
}

TEST(Costs, FiguresAreMediansInCyclesOfRunsLongEnough) {
  const std::vector<Form> forms = {
      form("divsd", 1, 'd', false, fake_kernel<1300>, fake_kernel<400>),
      form("divpd", 2, 'd', false, fake_kernel<1301>, fake_kernel<802>),
      form("divss", 1, 's', false, fake_kernel<1000>, fake_kernel<250>),
      form("div r64", 1, 'i', false, fake_kernel<1100>, fake_kernel<700>),
      form("mulsd", 1, 'd', true, fake_kernel<300>, fake_kernel<50>),
      form("mulss", 1, 's', true, fake_kernel<301>, fake_kernel<51>),
  };
  clock_runs = 0;
  Settings settings;
  settings.repetitions = 11;
  settings.least_cycles = 1;  // 16 rounds are enough: one call calibrates
  const Costs costs = measure(forms, fake_clock, settings);
  EXPECT_DOUBLE_EQ(costs.cycles_per_tick.median, cycles_per_tick);
  // The interrupted runs (every fifth; the first call warms up and gives no figure) are left
  // out, and counted.
  EXPECT_DOUBLE_EQ(costs.cycles_per_tick.low, cycles_per_tick);
  EXPECT_EQ(costs.read_low, static_cast<std::uint64_t>(clock_runs / 5));
  EXPECT_GT(costs.read_low, 10u);
  ASSERT_EQ(costs.rows.size(), forms.size());
  const Row& divsd = costs.rows[0];
  EXPECT_NEAR(divsd.latency.median, 13.0 * 1.01, 0.01);
  EXPECT_NEAR(divsd.latency.low, 13.0 * 0.98, 0.01);
  EXPECT_NEAR(divsd.latency.high, 13.0 * 1.04, 0.01);
  EXPECT_NEAR(costs.rows[1].per_element, costs.rows[1].throughput.median / 2, 1e-12);
  // Divisions against the multiplication of their own precision, per element.
  ASSERT_TRUE(divsd.multiplications);
  EXPECT_NEAR(*divsd.multiplications, divsd.per_element / costs.rows[4].per_element, 1e-12);
  ASSERT_TRUE(costs.rows[2].multiplications);
  EXPECT_NEAR(*costs.rows[2].multiplications, costs.rows[2].per_element / costs.rows[5].per_element,
              1e-12);
  EXPECT_FALSE(costs.rows[3].multiplications);  // integer
  EXPECT_FALSE(costs.rows[4].multiplications);  // the yardstick itself
}

// The rounds double from 16 until a run lasts the cycles asked for, and the repetitions all
// run with the first rounds that did.
std::vector<std::uint64_t> asked;
std::uint64_t recording_kernel(std::uint64_t rounds) {
  asked.push_back(rounds);
  return static_cast<std::uint64_t>(4.0 * static_cast<double>(rounds * kernel_per_round) /
                                    cycles_per_tick);
}

TEST(Costs, RoundsDoubleUntilARunIsLongEnough) {
  asked.clear();
  Settings settings;
  settings.repetitions = 3;
  settings.least_cycles = 100'000;  // 4 cycles x 16 a round: 1,563 rounds, so 2,048
  measure({form("divsd", 1, 'd', false, recording_kernel, recording_kernel)}, fake_clock, settings);
  const std::vector<std::uint64_t> calibration = {16, 32, 64, 128, 256, 512, 1024, 2048};
  std::vector<std::uint64_t> wanted = calibration;
  wanted.insert(wanted.end(), {2048, 2048, 2048});
  wanted.insert(wanted.end(), calibration.begin(), calibration.end());
  wanted.insert(wanted.end(), {2048, 2048, 2048});
  EXPECT_EQ(asked, wanted);
}

// A counter that does not advance measures nothing, and no kernel runs on it.
std::uint64_t stopped_clock(std::uint64_t) { return 0; }

TEST(Costs, ACounterThatDoesNotAdvanceMeasuresNothing) {
  asked.clear();
  const Costs costs = measure({form("divsd", 1, 'd', false, recording_kernel, recording_kernel)},
                              stopped_clock, Settings{});
  EXPECT_EQ(costs.cycles_per_tick.median, 0);
  EXPECT_TRUE(costs.rows.empty());
  EXPECT_TRUE(asked.empty());
}

// A kernel whose count never advances is given at most 2^26 rounds, not run for ever.
std::uint64_t stopped_kernel(std::uint64_t rounds) {
  asked.push_back(rounds);
  return 0;
}

TEST(Costs, AKernelWhoseCountNeverAdvancesStops) {
  asked.clear();
  Settings settings;
  settings.repetitions = 1;
  const Costs costs =
      measure({form("divsd", 1, 'd', false, stopped_kernel, stopped_kernel)}, fake_clock, settings);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(*std::max_element(asked.begin(), asked.end()), std::uint64_t{1} << 26);
  EXPECT_EQ(costs.rows.at(0).latency.median, 0);  // no run measured anything
}

TEST(Costs, MedianOfAnEvenNumberIsTheMeanOfTheMiddleTwo) {
  const Figure f = figure_of({4, 1, 3, 2});
  EXPECT_DOUBLE_EQ(f.median, 2.5);
  EXPECT_DOUBLE_EQ(f.low, 1);
  EXPECT_DOUBLE_EQ(f.high, 4);
}

TEST(Costs, APassIsSetBesideTheDivider) {
  // ticks for 1024 x 1024 divisions at 1.25 cycles a tick, against a throughput of 4 cycles
  struct Case {
    double cycles_per_division;
    const char* bound;
  } cases[] = {
      {3.4, "faster than the divider, so not one scalar division at a time"},
      {3.64, "bound by the divider"},  // 0.91
      {4.0, "bound by the divider"},
      {4.4, "bound by the divider"},  // 1.1, the edge
      {4.5, "bound by other work than the divider"},
  };
  for (const Case& c : cases) {
    const double ticks = c.cycles_per_division * 1024 * 1024 / cycles_per_tick;
    const Pass pass = pass_beside("Double", {ticks * 1.1, ticks, ticks * 0.5}, cycles_per_tick, 4);
    EXPECT_NEAR(pass.cycles_per_division, c.cycles_per_division, 1e-9);
    EXPECT_NEAR(pass.multiple, c.cycles_per_division / 4, 1e-9);
    EXPECT_EQ(pass.bound, c.bound) << c.cycles_per_division;
  }
  EXPECT_EQ(pass_beside("float", {1e6}, cycles_per_tick, 0).bound, "not known");
}

}  // namespace
