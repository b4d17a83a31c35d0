// SPDX-License-Identifier: MIT
// The precision stop, measured: seeded sessions of two simulated programs, each round's order
// drawn from the session's seed as divbench-run draws it, run through the stop rule's own code
// round by round until it stops; at the stop, each interval the verdict prints must hold what it
// estimates at least 95% of the time. The programs' costs are known exactly: the later one's are
// the base's times a known ratio, the Double pass's the float pass's times another, and the
// machine's noise is alike for both. The families: symmetric noise (normal, heavy-tailed),
// skewed noise, and the noise of a shared host, which only ever adds time: a sharp lower edge,
// one-sided spikes and spells of several rounds in which runs are slowed at random, with a
// place effect as a round's second run may have. The comparisons take the flip test, as a run
// from one seed does; with --test=sign, the sign test, on a part of the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "summary/analysis.h"
#include "summary/flip_test.h"
#include "summary/round_order.h"
#include "summary/statistics.h"
#include "run/stop_rule.h"

using namespace summary;
using namespace run;

namespace {

enum class Noise { normal, heavy, skewed, host };

// The machine's state, shared by both programs in a round: a slow drift, and whether a spell
// of competing work is on (it comes on at random and lasts 4 rounds on average).
struct Machine {
  double drift = 1;
  bool spell = false;
};

// A factor of median exactly 1 for the symmetric and skewed families: exp(s Z), exp(s T3), or
// 1 + s (E - ln 2), E exponential. For the host, a factor of 1 or more: exponential noise above
// the edge, a spike in 3% of the runs, and in a spell a hit of up to 20% in half of them.
double factor(Noise noise, double s, const Machine& machine, std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform;
  switch (noise) {
    case Noise::normal:
      return std::exp(s * std::normal_distribution<double>()(random));
    case Noise::heavy:
      return std::exp(s * std::student_t_distribution<double>(3)(random));
    case Noise::skewed:
      return 1 + s * (std::exponential_distribution<double>()(random) - std::log(2.0));
    case Noise::host: {
      double f = 1 + s * std::exponential_distribution<double>()(random);
      if (uniform(random) < 0.03) f += 0.05 + 0.25 * uniform(random);
      if (machine.spell && uniform(random) < 0.5) f += 0.2 * uniform(random);
      return f;
    }
  }
  return 1;
}

// A group as divbench-summary reads one: its float and Double runs in order, their ratios.
Group group_of(const std::string& file, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  Group group;
  group.file = file;
  group.series = {{"float", {}, {}, {0}}, {"Double", {}, {}, {0}}};
  group.sessions = 1, group.ratio_starts = {0};
  group.index = {{"float", 0}, {"Double", 1}};
  for (const auto& [single, dual] : runs) {
    group.series[0].counts.push_back(single);
    group.series[1].counts.push_back(dual);
    group.ratios.push_back(static_cast<double>(dual) / static_cast<double>(single));
    group.ratio_signs.add(single, dual);
  }
  return group;
}

// P(B <= k) for B ~ Binomial(n, p).
double binomial_cdf_below(int n, int k, double p) {
  double sum = 0;
  for (int i = 0; i <= k; ++i)
    sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) +
                    i * std::log(p) + (n - i) * std::log1p(-p));
  return sum;
}

struct Truth {
  double double_over_float, later_over_base;
};

struct Covered {
  int sessions = 0, intervals = 0, held = 0, rounds_least = 1 << 30, rounds_most = 0;
  int flips = 0, wrong_test = 0;  // comparisons by the flip test; by another test than due
  // Of the intervals, the comparisons' and how many of them held (the rest are Double/float's).
  int compared = 0, compared_held = 0;
  int wider = 0;  // intervals wider than +-P at the stop
  void add(const Covered& c) {
    sessions += c.sessions, intervals += c.intervals, held += c.held;
    rounds_least = std::min(rounds_least, c.rounds_least);
    rounds_most = std::max(rounds_most, c.rounds_most);
    flips += c.flips, wrong_test += c.wrong_test;
    compared += c.compared, compared_held += c.compared_held, wider += c.wider;
  }
};

// One session: rounds until the rule stops (or a cap), then whether each printed interval holds
// its truth, into `covered`.
void session(Noise noise, double precision, PairedTest test, const Truth& truth, std::uint64_t seed,
             Covered& covered) {
  std::mt19937_64 random(seed), order_random(seed);
  const double s = noise == Noise::skewed ? 0.02 : 0.01;
  constexpr int warmup = 2;
  for (int i = 0; i < warmup; ++i) round_order(2, order_random);
  std::vector<std::pair<std::int64_t, std::int64_t>> runs[2];
  std::vector<Input> inputs(2);
  for (std::size_t i = 0; i < 2; ++i) {
    inputs[i].name = i ? "later" : "base";
    inputs[i].metadata = {{"run-id", "simulated"},
                          {"seed", std::to_string(seed)},
                          {"rounds", "up to 5000 rounds after 2 warm-up rounds"}};
  }
  Options options;
  options.test = test;
  Machine machine;
  std::uniform_real_distribution<double> uniform;
  PrecisionStop stop(precision);
  for (int round = 1; round <= 5000; ++round) {
    machine.drift *= std::exp(0.002 * std::normal_distribution<double>()(random));
    machine.spell = machine.spell ? uniform(random) >= 0.25 : uniform(random) < 0.1;
    const std::vector<std::size_t> order = round_order(2, order_random);
    for (std::size_t place = 0; place < 2; ++place) {
      const std::size_t i = order[place];
      const double cost = 3.5e6 * machine.drift * (i ? truth.later_over_base : 1) *
                          (noise == Noise::host && place ? 1.003 : 1);
      const double single = cost * factor(noise, s, machine, random);
      const double dual = cost * truth.double_over_float * factor(noise, s, machine, random);
      runs[i].emplace_back(std::llround(single), std::llround(dual));
      inputs[i].round_numbers.push_back(static_cast<std::uint64_t>(round));
      inputs[i].positions.push_back(static_cast<std::uint32_t>(place + 1));
      inputs[i].places.push_back(2);
    }
    if (round < first_look) continue;
    std::vector<Group> groups{group_of("base", runs[0]), group_of("later", runs[1])};
    if (!stop.reached(groups, inputs, options, round)) continue;
    // Stopped: the intervals the verdict prints, as the rule worked them out.
    const Figures& figures = stop.figures();
    EXPECT_EQ(figures.comparisons.size(), 2u);
    const auto hold = [&](const Estimate& e, double want) {
      ++covered.intervals;
      covered.held += e.low && *e.low <= want && want <= *e.high;
      covered.wider += !e.low || std::max(*e.ratio - *e.low, *e.high - *e.ratio) > precision;
    };
    for (const GroupFigures& group : figures.groups) hold(group.paired, truth.double_over_float);
    // A session whose order the rule cannot read would fall back to the sign test, and hide
    // the flip test's coverage behind the other's.
    const bool flips = test == PairedTest::flips && round >= static_cast<int>(least_flip_rounds);
    for (const Comparison& c : figures.comparisons) {
      hold(c.estimate, truth.later_over_base);
      ++covered.compared;
      covered.compared_held += c.estimate.low && *c.estimate.low <= truth.later_over_base &&
                               truth.later_over_base <= *c.estimate.high;
      covered.flips += c.test == Test::flips;
      covered.wrong_test += c.test != (flips ? Test::flips : Test::sign);
    }
    ++covered.sessions;
    covered.rounds_least = std::min(covered.rounds_least, round);
    covered.rounds_most = std::max(covered.rounds_most, round);
    return;
  }
  ADD_FAILURE() << "a session at +-" << precision << " did not stop in 5000 rounds";
}

struct Setting {
  Noise noise;
  const char* name;
  double precision;
  PairedTest test;
};

TEST(Precision, IntervalsAtTheStopHoldWhatTheyEstimate) {
  std::vector<Setting> settings;
  const std::pair<Noise, const char*> noises[] = {{Noise::normal, "normal"},
                                                  {Noise::heavy, "heavy-tailed"},
                                                  {Noise::skewed, "skewed"},
                                                  {Noise::host, "shared host"}};
  for (const auto& [noise, name] : noises)
    for (const double precision : {0.005, 0.01, 0.02, 0.05})
      settings.push_back({noise, name, precision, PairedTest::flips});
  for (const double precision : {0.01, 0.05}) {
    settings.push_back({Noise::heavy, "heavy-tailed", precision, PairedTest::sign});
    settings.push_back({Noise::host, "shared host", precision, PairedTest::sign});
  }
  constexpr int per_setting = 100;
  const Truth truth{0.97, 1.02};
  // The sessions are independent: each thread takes every n-th of them, the seeds fixed.
  std::vector<Covered> cells(settings.size() * per_setting);
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (std::size_t j = t; j < cells.size(); j += threads)
        session(settings[j / per_setting].noise, settings[j / per_setting].precision,
                settings[j / per_setting].test, truth, j + 1, cells[j]);
    });
  for (std::thread& worker : workers) worker.join();

  Covered all;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    Covered cell;
    for (int i = 0; i < per_setting; ++i) cell.add(cells[k * per_setting + i]);
    const Setting& at = settings[k];
    const char* test = at.test == PairedTest::flips ? "flips" : "sign";
    const double rate = static_cast<double>(cell.held) / cell.intervals;
    std::printf(
        "%-12s +-%.3f %-5s: %d sessions, %d to %d rounds, %d of %d intervals held (%.1f%%),"
        " %d comparisons by flips, %d of %d held\n",
        at.name, at.precision, test, cell.sessions, cell.rounds_least, cell.rounds_most, cell.held,
        cell.intervals, rate * 100, cell.flips, cell.compared_held, cell.compared);
    // A cell of 400 intervals below 95% by more than chance allows: P(B <= held) < 0.001; and
    // none below 94%.
    EXPECT_GT(binomial_cdf_below(cell.intervals, cell.held, 0.95), 0.001)
        << at.name << " at +-" << at.precision << " by " << test;
    EXPECT_GE(rate, 0.94) << at.name << " at +-" << at.precision << " by " << test;
    EXPECT_EQ(cell.wrong_test, 0) << at.name << " at +-" << at.precision << " by " << test;
    // The rule stops on the intervals the verdict prints, not on the quick look's.
    EXPECT_EQ(cell.wider, 0) << at.name << " at +-" << at.precision << " by " << test;
    all.add(cell);
  }
  EXPECT_GE(all.sessions, 2000);
  EXPECT_GE(static_cast<double>(all.held) / all.intervals, 0.95);
}

}  // namespace
