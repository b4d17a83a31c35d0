// SPDX-License-Identifier: MIT
// divbench-costs's arithmetic on fake kernels, whose ticks the tests choose: the yardstick's
// figure, the rounds each kernel is given, the medians and spreads, the multiplications a
// division costs and the bound of a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "clock/addition_chain.h"
#include "costs/doubt.h"
#include "costs/measure.h"
#include "costs/output.h"


using namespace costs;
using namespace machine;

namespace {

// The core's clock moves: one tick is 1.40 cycles for the first 4 of 11 repetitions and 1.25
// from the fifth, which measures nothing (below), so that the runs left out as read low near the
// move are none of the figures'; every fifth yardstick run is interrupted and reads low (its
// ticks twice as many). Each repetition must be converted by the figures read beside it, never
// by one figure for all (which, mostly 1.25, would put the early runs 11% low, and the low end
// there).
double cycles_per_tick = 1.40;
int clock_runs = 0;
std::uint64_t fake_clock(std::uint64_t rounds) {
  const double ticks = static_cast<double>(rounds * chain_additions_per_round) / cycles_per_tick;
  return static_cast<std::uint64_t>(++clock_runs % 5 == 0 ? 2 * ticks : ticks);
}

// A kernel of `hundredths` / 100 cycles an instruction at the clock of the moment. Its first
// call calibrates; the runs after it take the shares below longer, as noise only adds time (the
// sixth measures nothing: a count of 0). The runs within 2% of the lowest are +0, +1, +0.5,
// +1.5, +0.2 and +1%: their median, +0.75%, is the figure; the median of all is +1.25%.
constexpr double off[] = {0, 0, 0.03, 0.01, 0.005, 0, 0.25, 0.015, 0.04, 0.002, 0.01, 0.3};
template <int hundredths, std::uint64_t per_round = kernel_per_round>
std::uint64_t fake_kernel(std::uint64_t rounds) {
  static int calls = 0;
  const double cycles = hundredths / 100.0 * static_cast<double>(rounds * per_round);
  if (++calls == 6) return 0;
  return static_cast<std::uint64_t>(std::llround(cycles / cycles_per_tick * (1 + off[(calls - 1) % 12])));
}
// The clock moves as the first kernel's fifth repetition starts (its sixth call, the first
// calibrating).
template <int hundredths>
std::uint64_t slower_clock_kernel(std::uint64_t rounds) {
  static int calls = 0;
  if (++calls == 6) cycles_per_tick = 1.25;
  return fake_kernel<hundredths>(rounds);
}

// Within 0.1% of the figure wanted: the kernels' counts are whole ticks.
void expect_near(double got, double wanted) { EXPECT_NEAR(got / wanted, 1, 1e-3) << got; }

Form form(const char* name, int elements, char kind, bool reference, Kernel latency,
          Kernel throughput, std::uint64_t per_round = kernel_per_round) {
  return {name, elements, kind, reference, latency, throughput, "", "", per_round};
}

TEST(Costs, FiguresAreTheLowEndOfRunsEachInCyclesByItsOwnClock) {
  const std::vector<Form> forms = {
      form("divsd", 1, 'd', false, slower_clock_kernel<1300>, fake_kernel<400>),
      form("divpd", 2, 'd', false, fake_kernel<1301>, fake_kernel<802>),
      form("divss", 1, 's', false, fake_kernel<1000>, fake_kernel<250>),
      form("div r64", 1, 'i', false, fake_kernel<1100>, fake_kernel<700>),
      form("mulsd", 1, 'd', true, fake_kernel<300>, fake_kernel<50>),
      form("mulss", 1, 's', true, fake_kernel<301>, fake_kernel<51>),
      // A form of 8 instructions a round, not the kernels' 16: each form's own count is read.
      form("idiv r64", 1, 'i', false, fake_kernel<1200, 8>, fake_kernel<690, 8>, 8),
  };
  clock_runs = 0;
  cycles_per_tick = 1.40;
  Settings settings;
  settings.repetitions = 11;
  settings.least_cycles = 1;  // 16 rounds are enough: one call calibrates
  const Costs costs = measure(forms, fake_clock, settings);
  EXPECT_GT(costs.read_low, 10u);  // every fifth figure, counted
  ASSERT_EQ(costs.rows.size(), forms.size());
  const Row& divsd = costs.rows[0];
  expect_near(divsd.latency.value, 13.0 * 1.0075);
  expect_near(divsd.latency.low, 13.0);
  expect_near(divsd.latency.median, 13.0 * 1.0125);
  expect_near(divsd.throughput.value, 4.0 * 1.0075);
  // Across the clock's move, by the figures read beside them.
  expect_near(costs.rows[1].latency.value, 13.01 * 1.0075);
  expect_near(costs.rows[1].throughput.value, 8.02 * 1.0075);
  expect_near(costs.rows[3].latency.value, 11.0 * 1.0075);
  expect_near(costs.rows[6].latency.value, 12.0 * 1.0075);
  expect_near(costs.rows[6].throughput.value, 6.9 * 1.0075);
  // Latency and throughput each from their own kernel, never swapped.
  expect_near(costs.rows[2].latency.value, 10.0 * 1.0075);
  expect_near(costs.rows[2].throughput.value, 2.5 * 1.0075);
  // Every repetition kept in order, none where the kernel measured nothing.
  ASSERT_EQ(divsd.latency.runs.size(), 11u);
  EXPECT_EQ(std::count(divsd.latency.runs.begin(), divsd.latency.runs.end(), std::nullopt), 1);
  EXPECT_NEAR(costs.rows[1].per_element, costs.rows[1].throughput.value / 2, 1e-12);
  // Divisions against the multiplication of their own precision, per element.
  ASSERT_TRUE(divsd.multiplications);
  EXPECT_NEAR(*divsd.multiplications, divsd.per_element / costs.rows[4].per_element, 1e-12);
  ASSERT_TRUE(costs.rows[2].multiplications);
  EXPECT_NEAR(*costs.rows[2].multiplications, costs.rows[2].per_element / costs.rows[5].per_element,
              1e-12);
  EXPECT_FALSE(costs.rows[3].multiplications);  // integer
  EXPECT_FALSE(costs.rows[4].multiplications);  // the yardstick itself
}

// The low end: the median of the sound runs within 2% of the lowest; fewer than five sound
// runs measure nothing.
TEST(Costs, TheLowEndOfTheSoundRuns) {
  struct Case {
    std::vector<std::optional<double>> runs;
    double figure;
  } cases[] = {
      {{10, 10.1, 10.3, 20, 10.15, 50}, 10.1},                  // 10.3 is beyond 2%
      {{10.1, std::nullopt, 10, 10.1, std::nullopt, 10.2, 10}, 10.1},
      {{13, 13, 13, 13}, 0},                                    // four: not measured
      {{13, std::nullopt, 13, 13, 13, std::nullopt}, 0},
      {{30, 13, 29, 31, 13.2}, 13.1},                           // interrupted runs do not count
  };
  for (const Case& c : cases) {
    const Figure f = low_end(c.runs);
    EXPECT_NEAR(f.value, c.figure, 1e-12);
    EXPECT_EQ(f.runs, c.runs);
  }
}

// A figure is the low end of a state that holds a quarter of the sound runs, never one run; a
// second state above it, more than 2% higher and holding a quarter too, is named with its share.
std::vector<std::optional<double>> runs_at(std::initializer_list<std::pair<int, double>> groups) {
  std::vector<std::optional<double>> runs;
  for (const auto& [count, value] : groups)
    for (int i = 0; i < count; ++i) runs.push_back(value * (1 + 0.001 * (i % 5)));
  return runs;
}

TEST(Costs, AFigureIsAStateThatHoldsAQuorum) {
  struct Case {
    const char* what;
    std::vector<std::optional<double>> runs;
    double figure, share, other, other_share;
  } cases[] = {
      {"one fast run is no state", runs_at({{1, 4.5}, {20, 5.0}}), 5.0, 20 / 21.0, 0, 0},
      {"five of 21 are no quorum", runs_at({{5, 4.5}, {16, 5.0}}), 5.0, 16 / 21.0, 0, 0},
      {"two states", runs_at({{7, 4.5}, {12, 5.0}, {2, 9}}), 4.5, 7 / 21.0, 5.0, 12 / 21.0},
      {"the lower state the larger", runs_at({{14, 10.5}, {7, 11.0}}), 10.5, 14 / 21.0, 11.0,
       7 / 21.0},
      {"within 2%: one state", runs_at({{10, 10.0}, {11, 10.15}}), 10.15, 1, 0, 0},
      {"a minority between two states", runs_at({{1, 4.0}, {6, 4.5}, {3, 4.8}, {11, 5.0}}), 4.5,
       6 / 21.0, 5.0, 11 / 21.0},
  };
  for (const Case& c : cases) {  // each group's runs lie within 0.4% of its value
    const Figure f = low_end(c.runs);
    EXPECT_NEAR(f.value, c.figure, 0.005 * c.figure) << c.what;
    EXPECT_NEAR(f.share, c.share, 1e-9) << c.what;
    EXPECT_NEAR(f.other, c.other, 0.005 * c.other) << c.what;
    EXPECT_NEAR(f.other_share, c.other_share, 1e-9) << c.what;
  }
  // Spread wide, no state holds a quarter: the median of them all, and no state named.
  const Figure spread = low_end({1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7});
  EXPECT_NEAR(spread.value, 1.35, 1e-9);
  EXPECT_EQ(spread.share, 0);
}

// The self-check's chain, timed and converted as the forms are: within 3% of the 3 cycles it
// takes on every core the conversion holds; one read through a clock that counts 5% too few
// cycles, or one not measured, does not.
template <int hundredths>
std::uint64_t check_kernel(std::uint64_t rounds) {
  return static_cast<std::uint64_t>(
      std::llround(hundredths / 100.0 * static_cast<double>(rounds * kernel_per_round) /
                   cycles_per_tick));
}

TEST(Costs, TheSelfCheckJudgesTheConversion) {
  Settings settings;
  settings.repetitions = 7;
  settings.least_cycles = 1;
  cycles_per_tick = 1.25;
  clock_runs = 0;
  const Costs right = measure({}, fake_clock, settings, check_kernel<300>);
  expect_near(right.check.value, 3.0);
  EXPECT_TRUE(conversion_reliable(right.check, 3));
  EXPECT_EQ(right.check.runs.size(), 7u);
  const Costs wrong = measure({}, fake_clock, settings, check_kernel<315>);
  EXPECT_FALSE(conversion_reliable(wrong.check, 3));
  EXPECT_TRUE(conversion_reliable(measure({}, fake_clock, settings, check_kernel<308>).check, 3));
  EXPECT_FALSE(conversion_reliable(Figure{}, 3));  // not measured
  EXPECT_EQ(measure({}, fake_clock, settings).check.value, 0);  // no chain: none
}

// The chain of additions has spells of its own: for 29 of its runs, over three whole
// repetitions of the seven kernels and parts of two more, it reads slow (its ticks a share more,
// as if the additions took longer), while the kernels, the self-check's chain among them, keep
// their cycles. No figure may follow it: a run converted by the chains beside it would read
// that share low, and the low end would pick those runs.
double spell = 0;  // the share the chain reads slow in its spell
std::uint64_t spelled_clock(std::uint64_t rounds) {
  const double ticks = static_cast<double>(rounds * chain_additions_per_round) / cycles_per_tick;
  ++clock_runs;  // the first calibrates, the second runs before the first repetition
  const bool slow = clock_runs >= 16 && clock_runs <= 44;
  return static_cast<std::uint64_t>(std::llround(slow ? ticks * (1 + spell) : ticks));
}
template <int hundredths>
std::uint64_t exact_kernel(std::uint64_t rounds) {
  return static_cast<std::uint64_t>(std::llround(
      hundredths / 100.0 * static_cast<double>(rounds * kernel_per_round) / cycles_per_tick));
}

TEST(Costs, AYardstickSlowForAFewRunsMovesNoFigure) {
  const std::vector<Form> forms = {
      form("divsd", 1, 'd', false, exact_kernel<1300>, exact_kernel<450>),
      form("divss", 1, 's', false, exact_kernel<1100>, exact_kernel<300>),
      form("mulsd", 1, 'd', true, exact_kernel<300>, exact_kernel<50>),
  };
  Settings settings;
  settings.repetitions = 11;
  settings.least_cycles = 100'000;  // whole ticks 0.01% apart
  cycles_per_tick = 1.25;
  for (const double share : {0.03, 0.07, 0.25}) {
    spell = share;
    clock_runs = 0;
    const Costs costs = measure(forms, spelled_clock, settings, exact_kernel<300>, 3);
    expect_near(costs.cycles_per_tick.value, 1.25);
    expect_near(costs.cycles_per_tick.low, 1.25);                 // no repetition's clock read slow
    EXPECT_EQ(costs.read_low, share > 0.03 ? 29u : 0u) << share;  // each slow chain, counted
    const double wanted[][2] = {{13, 4.5}, {11, 3}, {3, 0.5}};
    ASSERT_EQ(costs.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      expect_near(costs.rows[i].latency.value, wanted[i][0]);
      expect_near(costs.rows[i].throughput.value, wanted[i][1]);
      expect_near(costs.rows[i].throughput.low, wanted[i][1]);  // no run read low either
    }
    EXPECT_GT(costs.witnessed, 20u) << share;  // the spell's runs, clocked by the witness
    expect_near(costs.check.value, 3);         // the witness agrees
    EXPECT_TRUE(conversion_reliable(costs.check, 3));
  }
}

// The core's other thread, as the multiplications show it: latency more than 2% from a whole
// number, reciprocal throughput more than 3% from one or from a half, third or quarter.
TEST(Costs, TheMultiplicationsShowABusyCore) {
  struct Case {
    double latency, throughput;
    const char* busy;
  } cases[] = {
      {3.0, 0.5, ""},
      {3.05, 0.51, ""},  // 1.7% and 2%: within
      {3.07, 0.5, "mulpd latency 3.07"},
      {2.93, 0.5, "mulpd latency 2.93"},
      {3.0, 0.52, "mulpd reciprocal throughput 0.52"},
      {3.0, 0.34, ""},  // a third, 2% off
      {3.0, 0.27, "mulpd reciprocal throughput 0.27"},
      {4.0, 1.02, ""},
      {4.0, 1.05, "mulpd reciprocal throughput 1.05"},
      {13.48, 7.23, ""},  // an emulator's counter: no core's multiplication, not judged
  };
  for (const Case& c : cases) {
    Costs costs;
    Row division{"divsd", 1, 'd', false, {}, {}, 0, std::nullopt};
    division.latency.value = 13.4, division.throughput.value = 4.7;  // no yardstick: unjudged
    Row integer{"div r64", 1, 'i', false, {}, {}, 0, std::nullopt};  // not a yardstick
    integer.latency.value = 10.4;
    Row mul{"mulpd", 2, 'd', true, {}, {}, 0, std::nullopt};
    mul.latency.value = c.latency, mul.throughput.value = c.throughput;
    costs.rows = {division, integer, mul};
    EXPECT_EQ(busy_core(costs), c.busy) << c.latency << " " << c.throughput;
  }
  EXPECT_EQ(busy_core(Costs{}), "");  // nothing measured: nothing seen
}

// While the core is busy the table measures again, 0.5 s apart, until the state passes or the
// patience runs out. Fake kernels whose multiplication reads 0.53 cycles for the first
// `busy_measurements` measurements, and a clock in which each measurement takes 1.3 s.
int busy_measurements = 0, measurements_made = 0;
template <int hundredths>
std::uint64_t sharing_kernel(std::uint64_t rounds) {
  const double slow = measurements_made <= busy_measurements ? 1.06 : 1.0;
  return static_cast<std::uint64_t>(
      std::llround(hundredths / 100.0 * slow * static_cast<double>(rounds * kernel_per_round) /
                   cycles_per_tick));
}

TEST(Costs, ABusyCoreIsWaitedOutWithinThePatience) {
  const std::vector<Form> forms = {
      form("divsd", 1, 'd', false, exact_kernel<1300>, exact_kernel<450>),
      form("mulpd", 2, 'd', true, exact_kernel<300>, sharing_kernel<50>),
  };
  Settings settings;
  settings.repetitions = 7;
  settings.least_cycles = 100'000;
  cycles_per_tick = 1.25;
  struct Case {
    int busy;          // measurements the core is busy for
    double patience;   // seconds
    int measurements;  // made
    bool passed;
    double waited;
  } cases[] = {
      {0, 10, 1, true, 0},    {2, 10, 3, true, 2.3},  // 0-1.3, 1.8-3.1, 3.6-4.9: from 1.3 to 3.6
      {2, 0, 1, false, 0},                            // none asked for
      {20, 5, 4, false, 4.1},                         // the fourth starts at 5.4, past the 5 s
      {1, 1.5, 2, true, 0.5},
  };
  for (const Case& c : cases) {
    busy_measurements = c.busy, measurements_made = 0, spell = 0;
    double clock_now = 0;
    std::vector<double> waits;
    const Patient patient = measure_patiently(
        [&] {
          ++measurements_made;
          clock_runs = 0;
          Costs costs = measure(forms, spelled_clock, settings);
          clock_now += 1.3;
          return costs;
        },
        c.patience, [&] { return clock_now; },
        [&](double seconds, const std::string& busy) {
          EXPECT_EQ(busy.rfind("mulpd reciprocal throughput 0.53", 0), 0u) << busy;
          waits.push_back(seconds);
          clock_now += seconds;
        });
    EXPECT_EQ(patient.measurements, c.measurements) << c.busy << " " << c.patience;
    EXPECT_EQ(patient.busy.empty(), c.passed) << patient.busy;
    EXPECT_NEAR(patient.waited, c.waited, 1e-9) << c.busy << " " << c.patience;
    EXPECT_EQ(waits, std::vector<double>(static_cast<std::size_t>(c.measurements - 1), 0.5));
    // The figures are the last measurement's: quiet ones where the state passed.
    ASSERT_EQ(patient.costs.rows.size(), 2u);
    expect_near(patient.costs.rows[1].throughput.value, c.passed ? 0.5 : 0.53);
    expect_near(patient.costs.rows[0].latency.value, 13);
  }
}

// The rounds double from 16 until a run lasts the cycles asked for, and the repetitions all
// run with the first rounds that did, every kernel calibrated before any repetition.
std::vector<std::uint64_t> asked;
std::uint64_t recording_kernel(std::uint64_t rounds) {
  asked.push_back(rounds);
  return static_cast<std::uint64_t>(4.0 * static_cast<double>(rounds * kernel_per_round) /
                                    cycles_per_tick);
}

TEST(Costs, RoundsDoubleUntilARunIsLongEnough) {
  asked.clear();
  clock_runs = 0;
  cycles_per_tick = 1.25;
  Settings settings;
  settings.repetitions = 3;
  settings.least_cycles = 100'000;  // 4 cycles x 16 a round: 1,563 rounds, so 2,048
  measure({form("divsd", 1, 'd', false, recording_kernel, recording_kernel)}, fake_clock, settings);
  // Both kernels calibrated first, then run in turn, each repetition one run of every kernel.
  const std::vector<std::uint64_t> calibration = {16, 32, 64, 128, 256, 512, 1024, 2048};
  std::vector<std::uint64_t> wanted = calibration;
  wanted.insert(wanted.end(), calibration.begin(), calibration.end());
  wanted.insert(wanted.end(), 6, 2048);
  EXPECT_EQ(asked, wanted);
}

// A counter that does not advance measures nothing, and no kernel runs on it.
std::uint64_t stopped_clock(std::uint64_t) { return 0; }

TEST(Costs, ACounterThatDoesNotAdvanceMeasuresNothing) {
  asked.clear();
  const Costs costs = measure({form("divsd", 1, 'd', false, recording_kernel, recording_kernel)},
                              stopped_clock, Settings{});
  EXPECT_EQ(costs.cycles_per_tick.value, 0);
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
  EXPECT_EQ(costs.rows.at(0).latency.value, 0);  // no run measured anything
}

TEST(Costs, MedianOfAnEvenNumberIsTheMeanOfTheMiddleTwo) {
  const Figure f = figure_of({4, 1, 3, 2});
  EXPECT_DOUBLE_EQ(f.median, 2.5);
  EXPECT_DOUBLE_EQ(f.low, 1);
  EXPECT_DOUBLE_EQ(f.high, 4);
}

// The passes' division on their operands: each run's cycles per division of the whole grid, by
// the clock given; runs that measured nothing are left out.
TEST(Costs, TheGridIsCyclesPerDivisionOfTheWholeGrid) {
  const double grid = 1024.0 * 1024;
  const Figure f = per_division({4 * grid, 0, 5 * grid, 4.5 * grid}, 2);
  EXPECT_DOUBLE_EQ(f.value, 9);  // the median of 8, 9 and 10 cycles
  EXPECT_DOUBLE_EQ(f.low, 8);
  EXPECT_DOUBLE_EQ(f.high, 10);
  ASSERT_EQ(f.runs.size(), 3u);
  EXPECT_DOUBLE_EQ(*f.runs[1], 10);
  EXPECT_EQ(per_division({0, -1}, 2).value, 0);  // not measured
}

// The JSON's share of a figure is a number where no state holds a quarter of the runs (0), and
// a figure not measured is null; the document leads with the passes and the self-check.
TEST(Costs, TheJsonGivesAShareOfZeroAndNullForNotMeasured) {
  Report report;
  report.divider = "divsd";
  Row row;
  row.form = "divsd";
  row.throughput = low_end({4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5});  // no two within 2%
  row.latency = low_end({13.0, 13.0});                             // too few: not measured
  ASSERT_EQ(row.throughput.share, 0);
  report.costs.rows.push_back(row);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  write_json(file, report);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  EXPECT_NE(text.find("\"throughput\": {\"figure\": 5.7500, \"share\": 0.0000, \"other\": null"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"latency\": {\"figure\": null, \"share\": 0.0000"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"passes_operands\": null"), std::string::npos) << text;
  EXPECT_LT(text.find("\"passes\""), text.find("\"forms\""));
}

TEST(Costs, APassIsSetBesideTheDividerWithItsDoubt) {
  // Seven runs' ticks at 1.25 cycles a tick against a throughput of 4 cycles: the multiple is
  // the median run's, its interval the lowest and the highest run's, as the sign test gives
  // for seven.
  struct Case {
    std::vector<double> cycles_per_division;
    const char* bound;
  } cases[] = {
      {{3.9, 4.0, 4.1, 4.0, 4.2, 3.8, 4.3}, "bound by the divider"},
      {{3.6, 3.62, 3.64, 3.65, 3.7, 3.75, 3.8}, "bound by the divider"},  // 0.9 to 0.95
      {{4.0, 4.2, 4.3, 4.4, 4.4, 4.4, 4.4}, "bound by the divider"},      // up to 1.1
      {{4.5, 4.6, 4.7, 4.8, 5.0, 5.2, 6.0}, "bound by other work than the divider"},
      {{4.2, 4.3, 4.5, 4.6, 4.7, 4.8, 5.0},
       "not judged: its runs' interval, 1.05 to 1.25, is neither within 0.9 to 1.1 nor above it"},
      {{3.5, 3.52, 3.55, 3.56, 3.6, 3.7, 3.8},
       "the divider's figure or the passes' read wrong: measure again"},  // 0.89
      {{3.5, 3.55, 3.58, 3.59, 3.6, 3.7, 3.8},  // 0.8975 reads 0.90: not below 0.9
       "not judged: its runs' interval, 0.88 to 0.95, is neither within 0.9 to 1.1 nor above it"},
      {{3.5, 3.6, 3.62, 3.7, 3.8, 3.9, 4.0},
       "not judged: its runs' interval, 0.88 to 1.00, is neither within 0.9 to 1.1 nor above it"},
      // Judged on the two decimals the line prints: a low end of 0.8995 reads 0.90, within
      // 0.9 to 1.1, and a low end of 1.1040 reads 1.10, not above 1.1.
      {{3.598, 3.6, 3.62, 3.7, 3.8, 3.9, 4.0}, "bound by the divider"},
      {{3.579, 3.6, 3.62, 3.7, 3.8, 3.9, 4.0},
       "not judged: its runs' interval, 0.89 to 1.00, is neither within 0.9 to 1.1 nor above it"},
      {{4.416, 4.5, 4.6, 4.7, 4.8, 4.9, 5.0},
       "not judged: its runs' interval, 1.10 to 1.25, is neither within 0.9 to 1.1 nor above it"},
      {{4.424, 4.5, 4.6, 4.7, 4.8, 4.9, 5.0}, "bound by other work than the divider"},
      {{3.598, 3.598, 3.598, 3.598, 3.7, 3.8, 3.9}, "bound by the divider"},  // 0.8995 reads 0.90
  };
  for (const Case& c : cases) {
    std::vector<double> ticks;
    for (const double cycles : c.cycles_per_division)
      ticks.push_back(cycles * 1024 * 1024 / cycles_per_tick);
    const Pass pass = pass_beside("Double", ticks, cycles_per_tick, 4);
    std::vector<double> sorted = c.cycles_per_division;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(pass.cycles_per_division, sorted[3], 1e-9);
    EXPECT_NEAR(pass.multiple, sorted[3] / 4, 1e-9);
    ASSERT_TRUE(pass.low && pass.high);
    EXPECT_NEAR(*pass.low, sorted.front() / 4, 1e-9);
    EXPECT_NEAR(*pass.high, sorted.back() / 4, 1e-9);
    EXPECT_EQ(pass.bound, c.bound) << sorted[3];
    EXPECT_EQ(pass.divider, 4);  // the figure the line names
  }
  const std::vector<double> sound(7, 4.0 * 1024 * 1024 / cycles_per_tick);
  EXPECT_EQ(pass_beside("float", sound, cycles_per_tick, 4, "other work took 12.0% of CPU 3's time")
                .bound,
            "not judged: other work took 12.0% of CPU 3's time");
  EXPECT_EQ(pass_beside("float", {1e6}, cycles_per_tick, 0).bound, "not known");
  EXPECT_EQ(pass_beside("float", {4e6, 4e6}, cycles_per_tick, 4).bound,
            "not judged: too few runs for an interval");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A fixture tree of /proc: CPU 3's line of /proc/stat and this process's schedstat, as given.
class Tree {
 public:
  Tree() : root_(fs::temp_directory_path() / ("divbench-costs-doubt-" + std::to_string(++made_))) {}
  ~Tree() { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // CPU 3 of user, idle and steal ticks, and a run delay in nanoseconds (none: no schedstat).
  Reading read(std::uint64_t user, std::uint64_t idle, std::uint64_t steal,
               std::optional<unsigned long long> delay, double own, double wall) {
    write("proc/stat", "cpu  1 0 1 1 0 0 0 0 0 0\ncpu3 " + std::to_string(user) + " 0 0 " +
                           std::to_string(idle) + " 0 0 0 " + std::to_string(steal) + " 0 0\n");
    fs::remove(root_ / "proc/self/schedstat");
    if (delay) write("proc/self/schedstat", "25000000 " + std::to_string(*delay) + " 9\n");
    return {processor_times(root_.string(), 3), run_delay_seconds(root_.string()), own, wall};
  }

 private:
  static inline int made_ = 0;
  fs::path root_;
};

// The doubt over a window, at 100 ticks a second: the ticks the counters cannot resolve are
// not other work, what the counters and the run delay see beyond them is.
TEST(Costs, TheDoubtIsWhatTheCountersResolve) {
  struct Case {
    const char* what;
    std::uint64_t busy, idle, steal;          // ticks counted in the window, from 1000, 5000, 0
    std::optional<unsigned long long> delay;  // ns waited in it, from 1 ms
    double own, wall;                         // seconds the runs took and the window lasted
    const char* doubt;
  } cases[] = {
      // The passes' window alone: 3 busy ticks in 4, beside 25 ms of the runs' own time.
      {"3 ticks in 25 ms", 3, 1, 0, std::nullopt, 0.025, 0.04, ""},
      {"the same, run delay small", 3, 1, 0, 1'000'000, 0.025, 0.04, ""},
      // A quiet invocation: 1.5 s, all of it the runs', give or take a tick.
      {"quiet invocation", 151, 2, 0, std::nullopt, 1.5, 1.53, ""},
      // Another program took 30% of the CPU through the invocation.
      {"busy neighbour", 150, 0, 0, std::nullopt, 1.05, 1.5,
       "other work took at least 27.3% of CPU 3's time while it was measured"},
      {"the hypervisor", 140, 0, 10, std::nullopt, 1.4, 1.5,
       "the hypervisor took at least 4.0% of CPU 3's time while it was measured"},
      // The ticks say little, the scheduler's nanoseconds say the kernels waited 120 ms.
      {"run delay", 150, 0, 0, 120'000'000, 1.48, 1.5,
       "other work kept this process from CPU 3 for 8.0% of the time while it was measured"},
      {"run delay within bounds", 150, 0, 0, 61'000'000, 1.48, 1.5, ""},
  };
  for (const Case& c : cases) {
    Tree tree;
    const std::optional<unsigned long long> start =
        c.delay ? std::optional<unsigned long long>(1'000'000) : std::nullopt;
    const Reading before = tree.read(1000, 5000, 0, start, 2.0, 10.0);
    const Reading after = tree.read(1000 + c.busy, 5000 + c.idle, c.steal,
                                    c.delay ? std::optional(*start + *c.delay) : std::nullopt,
                                    2.0 + c.own, 10.0 + c.wall);
    EXPECT_EQ(doubt_between(3, before, after, 100), c.doubt) << c.what;
  }
  // No counters to read: no doubt from them.
  EXPECT_EQ(doubt_between(3, Reading{}, Reading{}, 100), "");
}

}  // namespace
