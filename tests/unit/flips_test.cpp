// SPDX-License-Identifier: MIT
// The flip test of runs paired by round: its exact p against a brute-force listing of every
// swap, its Monte Carlo p against the exact one, its interval against the test it inverts, and
// its size over seeded simulated sessions of a build against itself whose noise only adds time,
// drifts, comes in spells lasting several rounds and favours a place in the round. A rule that
// swaps runs across rounds, not within them, must fail the same check.
#include "summary/flip_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace summary;

namespace {

// The statistic as its definition reads: every window of 3 rounds (the last left out where
// that leaves an even number), the later's fastest less the base's, the middle one once sorted.
double statistic_by_hand(const std::vector<double>& base, const std::vector<double>& later) {
  const std::size_t width = std::min<std::size_t>(3, base.size());
  std::vector<double> values;
  for (std::size_t start = 0; start + width <= base.size(); ++start)
    values.push_back(*std::min_element(later.begin() + static_cast<std::ptrdiff_t>(start),
                                       later.begin() + static_cast<std::ptrdiff_t>(start + width)) -
                     *std::min_element(base.begin() + static_cast<std::ptrdiff_t>(start),
                                       base.begin() + static_cast<std::ptrdiff_t>(start + width)));
  if (values.size() % 2 == 0) values.pop_back();
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// p by listing all 2^rounds swaps of the rounds, each as likely as the next: the share of them
// farther from 0 than the observed statistic, and of those as far a share u drawn for the counts.
double p_by_listing(const std::vector<double>& base, const std::vector<double>& later,
                    double shift) {
  std::vector<double> shifted(later);
  for (double& x : shifted) x -= shift;
  const double observed = std::fabs(statistic_by_hand(base, shifted));
  const std::uint64_t swaps = std::uint64_t{1} << base.size();
  std::uint64_t farther = 0, as_far = 0;
  for (std::uint64_t mask = 0; mask < swaps; ++mask) {
    std::vector<double> x(base), y(shifted);
    for (std::size_t k = 0; k < base.size(); ++k)
      if (mask >> k & 1) std::swap(x[k], y[k]);
    const double size = std::fabs(statistic_by_hand(x, y));
    farther += size > observed, as_far += size == observed;
  }
  const auto tied = static_cast<std::uint64_t>(tie_share(base, later) * static_cast<double>(as_far));
  return static_cast<double>(farther + 1 + tied) / static_cast<double>(swaps);
}

// Logarithms of counts with a sharp lower edge and noise that only adds.
std::vector<double> runs(std::size_t rounds, double level, std::mt19937_64& random,
                         bool whole = false) {
  std::exponential_distribution<double> added(1 / 0.02);
  std::vector<double> logs(rounds);
  for (double& x : logs) {
    x = level + added(random);
    if (whole) x = std::round(x * 200) / 200;  // coarse counts: ties between runs
  }
  return logs;
}

TEST(Flips, ExactPIsTheShareOfAllSwaps) {
  std::mt19937_64 random(33);
  for (std::size_t rounds : {12u, 13u, 15u, 16u}) {
    for (bool whole : {false, true}) {
      const std::vector<double> base = runs(rounds, 15, random, whole);
      const std::vector<double> later = runs(rounds, 15.01, random, whole);
      for (double shift : {0.0, 0.01, -0.02, 0.05}) {
        SCOPED_TRACE(testing::Message() << rounds << " rounds, ties " << whole << ", shift " << shift);
        EXPECT_EQ(flip_p(base, later, shift), p_by_listing(base, later, shift));
      }
    }
  }
}

TEST(Flips, MonteCarloPAgreesWithTheExactOne) {
  std::mt19937_64 random(34);
  const std::size_t rounds = 18;  // past exact_flip_rounds: 1999 random swaps
  ASSERT_GT(rounds, exact_flip_rounds);
  for (double difference : {0.0, 0.01, 0.02}) {
    const std::vector<double> base = runs(rounds, 15, random);
    const std::vector<double> later = runs(rounds, 15 + difference, random);
    const double exact = p_by_listing(base, later, 0);
    const double flips = static_cast<double>(monte_carlo_flips);
    const double sd = std::sqrt(std::max(exact * (1 - exact), 0.01) / flips);
    EXPECT_NEAR(flip_p(base, later, 0), exact, 4 * sd + 1 / flips) << difference;
  }
}

// Past monte_carlo_flip_rounds the share of all swaps comes from the normal distribution of the
// count of windows beyond the observed size: it must agree with 1999 random swaps, within their
// own error and 0.01, over p from near 0 to 1, on one-sided noise with and without ties.
TEST(Flips, TheNormalShareAgreesWithRandomSwapsOnLongSeries) {
  std::mt19937_64 random(38);
  double worst = 0;
  for (std::size_t rounds : {monte_carlo_flip_rounds + 1, std::size_t{4000}}) {
    for (bool whole : {false, true}) {
      for (double difference : {0.0, 0.0005, 0.001, 0.002}) {
        const std::vector<double> base = runs(rounds, 15, random, whole);
        const std::vector<double> later = runs(rounds, 15 + difference, random, whole);
        const double swaps = flip_p(base, later, 0, FlipWay::swaps);
        const double normal = flip_p(base, later, 0, FlipWay::normal);
        const double sd = std::sqrt(std::max(swaps * (1 - swaps), 0.01) / monte_carlo_flips);
        worst = std::max(worst, std::fabs(normal - swaps));
        EXPECT_NEAR(normal, swaps, 4 * sd + 0.01)
            << rounds << " rounds, ties " << whole << ", difference " << difference;
      }
    }
  }
  std::printf("the normal share against 1999 swaps: %.4f at most apart\n", worst);
}

TEST(Flips, TheIntervalInvertsTheTestAndLeavesOutOneExactlyWhenPIsBelowFivePercent) {
  std::mt19937_64 random(35);
  int left_out = 0;
  for (int session = 0; session < 60; ++session) {
    const std::size_t rounds = 12 + static_cast<std::size_t>(session) % 50;
    const double difference = 0.002 * (session % 7) - 0.006;
    const std::vector<double> base = runs(rounds, 15, random);
    const std::vector<double> later = runs(rounds, 15 + difference, random);
    const Estimate e = flip_test(base, later);
    SCOPED_TRACE(testing::Message() << "session " << session << ", " << rounds << " rounds");
    ASSERT_TRUE(e.ratio && e.low && e.high);
    const std::vector<std::uint64_t> none(1, 0);
    std::vector<double> values;
    EXPECT_NEAR(std::log(*e.ratio), window_statistic(base, later, 0, none.data(), values), 1e-14);
    EXPECT_NEAR(std::log(*e.ratio), statistic_by_hand(base, later), 1e-14);
    EXPECT_LE(*e.low, *e.ratio);
    EXPECT_GE(*e.high, *e.ratio);
    EXPECT_EQ(e.p, flip_p(base, later, 0));
    EXPECT_EQ(e.p < 0.05, *e.low > 1 || *e.high < 1) << e.p << " " << *e.low << " " << *e.high;
    left_out += e.p < 0.05;
    // Each end is the outer end of the search's last gap, of 1e-4 at most: the test rejects it
    // (or a ratio within 1e-4 beyond, where the end is the search's inner end, next to a 1 that
    // p < 0.05 rejects) and accepts a ratio within 1e-4 inside it, so that the interval holds
    // every ratio the test accepts up to its ends.
    const auto found = [&](double end, double direction, bool rejected) {
      for (double step = 0; step <= 1.5e-4; step += 1e-5)
        if ((flip_p(base, later, end + direction * step) < 0.05) == rejected) return true;
      return false;
    };
    EXPECT_TRUE(found(std::log(*e.low), -1, true));
    EXPECT_TRUE(found(std::log(*e.high), +1, true));
    EXPECT_TRUE(found(std::log(*e.low), +1, false));
    EXPECT_TRUE(found(std::log(*e.high), -1, false));
    // the same counts, the same figures, bit for bit
    const Estimate again = flip_test(base, later);
    EXPECT_EQ(*again.low, *e.low);
    EXPECT_EQ(*again.high, *e.high);
  }
  EXPECT_GT(left_out, 5);  // the cases hold both kinds
  EXPECT_LT(left_out, 55);
}

// A simulated session of a build against itself on a host whose noise only adds: a sharp lower
// edge, a drift over the session, spells of competing work that last several rounds, rare large
// spikes, and the first run of a round slower than the second. Each round's order is a fair coin.
struct Simulated {
  std::vector<double> base, later;
};
Simulated simulated(std::size_t rounds, std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(0, 1);
  std::exponential_distribution<double> added(1 / 0.015);
  const double phase = uniform(random) * 6.283, slope = (uniform(random) - 0.5) * 0.1;
  bool spell = false;
  Simulated s;
  for (std::size_t k = 0; k < rounds; ++k) {
    spell = spell ? uniform(random) < 0.8 : uniform(random) < 0.1;
    const double t = static_cast<double>(k) / static_cast<double>(rounds);
    const double shared = 15 + slope * t + 0.03 * std::sin(phase + 12 * t) + (spell ? 0.12 : 0);
    const bool base_first = uniform(random) < 0.5;
    double run[2];
    for (int place = 0; place < 2; ++place)
      run[place] = shared + added(random) + (place == 0 ? 0.01 : 0) +
                   (uniform(random) < 0.04 ? 0.2 + 0.3 * uniform(random) : 0) +
                   (spell ? 0.05 * uniform(random) : 0);
    s.base.push_back(run[base_first ? 0 : 1]);
    s.later.push_back(run[base_first ? 1 : 0]);
  }
  return s;
}

// The faulty rule: runs swapped at random across the whole session, as if the rounds did not
// matter, with the same statistic.
double p_across_rounds(const Simulated& s, std::mt19937_64& random) {
  const std::vector<std::uint64_t> none(1, 0);
  std::vector<double> values, pooled(s.base);
  pooled.insert(pooled.end(), s.later.begin(), s.later.end());
  const double observed = std::fabs(window_statistic(s.base, s.later, 0, none.data(), values));
  constexpr int tries = 199;
  int reached = 0;
  for (int t = 0; t < tries; ++t) {
    std::shuffle(pooled.begin(), pooled.end(), random);
    const std::size_t n = s.base.size();
    const std::vector<double> x(pooled.begin(), pooled.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<double> y(pooled.begin() + static_cast<std::ptrdiff_t>(n), pooled.end());
    reached += std::fabs(window_statistic(x, y, 0, none.data(), values)) >= observed;
  }
  return (1.0 + reached) / (1.0 + tries);
}

// The Kolmogorov-Smirnov distance of p-values from the uniform distribution.
double distance_from_uniform(std::vector<double> ps) {
  std::sort(ps.begin(), ps.end());
  double d = 0;
  const double n = static_cast<double>(ps.size());
  for (std::size_t i = 0; i < ps.size(); ++i)
    d = std::max({d, static_cast<double>(i + 1) / n - ps[i], ps[i] - static_cast<double>(i) / n});
  return d;
}

TEST(Flips, SizeAndUniformPOnNoiseThatOnlyAddsAndTheRuleAcrossRoundsFails) {
  constexpr int sessions = 4000;
  constexpr std::size_t rounds = 40;
  std::mt19937_64 random(36), faulty_random(37);
  std::vector<double> ps, faulty;
  for (int s = 0; s < sessions; ++s) {
    const Simulated session = simulated(rounds, random);
    ps.push_back(flip_p(session.base, session.later, 0));
    if (s < 1000) faulty.push_back(p_across_rounds(session, faulty_random));
  }
  const double size = static_cast<double>(std::count_if(ps.begin(), ps.end(),
                                                        [](double p) { return p < 0.05; })) /
                      sessions;
  const double critical = 1.628 / std::sqrt(static_cast<double>(sessions));  // KS at 1%
  std::printf("size %.4f, KS distance %.4f (1%%: %.4f); across rounds %.4f (1%%: %.4f)\n", size,
              distance_from_uniform(ps), critical, distance_from_uniform(faulty),
              1.628 / std::sqrt(1000.0));
  EXPECT_LE(size, 0.058);
  EXPECT_LT(distance_from_uniform(ps), critical);
  EXPECT_GT(distance_from_uniform(faulty), 1.628 / std::sqrt(1000.0));
}

TEST(Flips, SizeAndUniformPOfTheNormalShareOnLongSessions) {
  constexpr int sessions = 4000;
  std::mt19937_64 random(39);
  std::vector<double> ps;
  for (int s = 0; s < sessions; ++s) {
    const Simulated session = simulated(monte_carlo_flip_rounds + 500, random);
    ps.push_back(flip_p(session.base, session.later, 0));
  }
  const double size = static_cast<double>(std::count_if(ps.begin(), ps.end(),
                                                        [](double p) { return p < 0.05; })) /
                      sessions;
  std::printf("long sessions: size %.4f, KS distance %.4f\n", size, distance_from_uniform(ps));
  EXPECT_LE(size, 0.058);
  EXPECT_LT(distance_from_uniform(ps), 1.628 / std::sqrt(static_cast<double>(sessions)));
}

}  // namespace
