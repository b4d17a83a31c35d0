// SPDX-License-Identifier: MIT
// The precision stop, measured: seeded sessions of two simulated programs whose per-round
// ratios have medians known exactly, with normal, heavy-tailed and skewed noise, run through
// the stop rule's own code round by round until it stops; at the stop, each interval the
// verdict prints must hold what it estimates at least 95% of the time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "statistics.h"
#include "stop_rule.h"

namespace {

enum class Noise { normal, heavy, skewed };

// A factor of median exactly 1: exp(s Z), exp(s T3), or 1 + s (E - ln 2), E exponential.
double factor(Noise noise, double s, std::mt19937_64& random) {
  switch (noise) {
    case Noise::normal:
      return std::exp(s * std::normal_distribution<double>()(random));
    case Noise::heavy:
      return std::exp(s * std::student_t_distribution<double>(3)(random));
    case Noise::skewed:
      return 1 + s * (std::exponential_distribution<double>()(random) - std::log(2.0));
  }
  return 1;
}

// A group as divbench-summary reads one: its float and Double runs in order, their ratios.
Group group_of(const std::string& file, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  Group group;
  group.file = file;
  group.series = {{"float", {}, {}}, {"Double", {}, {}}};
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
  int sessions = 0, intervals = 0, held = 0;
};

// One session: rounds until the rule stops (or a cap), then whether each printed interval
// holds its truth. Returns the rounds it took.
int session(Noise noise, double precision, const Truth& truth, std::uint64_t seed, Covered& covered) {
  std::mt19937_64 random(seed);
  const double s = noise == Noise::skewed ? 0.02 : 0.01;
  std::vector<std::pair<std::int64_t, std::int64_t>> base, later;
  double drift = 1;
  for (int round = 1; round <= 5000; ++round) {
    drift *= factor(Noise::normal, 0.002, random);  // the machine, shared by both in a round
    const double a = 3.5e6 * drift * factor(noise, s, random);
    const double b = 3.5e6 * drift * truth.later_over_base * factor(noise, s, random);
    base.emplace_back(std::llround(a), std::llround(a * truth.double_over_float * factor(noise, s, random)));
    later.emplace_back(std::llround(b), std::llround(b * truth.double_over_float * factor(noise, s, random)));
    if (round < first_look) continue;
    std::vector<Group> groups{group_of("base", base), group_of("later", later)};
    std::vector<Input> inputs(2);
    for (std::size_t i = 0; i < 2; ++i) {
      inputs[i].name = groups[i].file;
      inputs[i].metadata = {{"run-id", "simulated"}};
      for (int k = 1; k <= round; ++k) inputs[i].round_numbers.push_back(static_cast<std::uint64_t>(k));
    }
    if (widest_interval(groups, inputs, 0.01).half_width > precision) continue;
    // Stopped: the intervals it printed, worked out as the verdict does.
    std::vector<Group> again{group_of("base", base), group_of("later", later)};
    Options options;
    options.compare = true;
    Figures figures;
    EXPECT_FALSE(analyse(again, inputs, options, figures));
    const auto hold = [&](const Estimate& e, double want) {
      ++covered.intervals;
      covered.held += e.low && *e.low <= want && want <= *e.high;
    };
    for (const GroupFigures& group : figures.groups) hold(group.paired, truth.double_over_float);
    for (const Comparison& c : figures.comparisons) hold(c.estimate, truth.later_over_base);
    ++covered.sessions;
    return round;
  }
  ADD_FAILURE() << "a session at +-" << precision << " did not stop in 5000 rounds";
  return 0;
}

TEST(Precision, IntervalsAtTheStopHoldWhatTheyEstimate) {
  const Noise noises[] = {Noise::normal, Noise::heavy, Noise::skewed};
  const char* names[] = {"normal", "heavy-tailed", "skewed"};
  const double precisions[] = {0.005, 0.01, 0.02, 0.05};
  const Truth truth{0.97, 1.02};
  Covered all;
  std::uint64_t seed = 1;
  for (std::size_t n = 0; n < 3; ++n) {
    for (const double precision : precisions) {
      Covered cell;
      int fewest = 1 << 30, most = 0;
      for (int i = 0; i < 170; ++i) {
        const int rounds = session(noises[n], precision, truth, seed++, cell);
        fewest = std::min(fewest, rounds), most = std::max(most, rounds);
      }
      const double rate = static_cast<double>(cell.held) / cell.intervals;
      std::printf("%-12s +-%.3f: %d sessions, %d to %d rounds, %d of %d intervals held (%.1f%%)\n",
                  names[n], precision, cell.sessions, fewest, most, cell.held, cell.intervals,
                  rate * 100);
      // A cell of 680 intervals below 95% by more than chance allows: P(B <= held) < 0.001.
      EXPECT_GT(binomial_cdf_below(cell.intervals, cell.held, 0.95), 0.001)
          << names[n] << " at +-" << precision;
      all.sessions += cell.sessions, all.intervals += cell.intervals, all.held += cell.held;
    }
  }
  EXPECT_GE(all.sessions, 2000);
  EXPECT_GE(static_cast<double>(all.held) / all.intervals, 0.95);
}

}  // namespace
