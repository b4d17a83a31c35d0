// SPDX-License-Identifier: MIT
// What the default session can see, on real noise: the per-round ratios of sessions of one
// build against itself (bench/power.sh writes them; the fixture holds this machine's, quiet and
// with competing work on the pinned CPU in spells), resampled into sessions of the runner's
// default number of rounds, and judged by the verdict's own rule. A difference of 2% must be
// found in at least 95% of them, one of 1% with a threshold of 0.5% in at least 80%, and no
// difference claimed between a build and itself in more than 5%. Half the rounds fail.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rounds.h"
#include "statistics.h"

namespace {

std::map<std::string, std::vector<double>> fixture() {
  std::map<std::string, std::vector<double>> ratios;
  std::ifstream in(DIVBENCH_RATIOS);
  std::string label;
  for (double ratio; in >> label >> ratio;) ratios[label].push_back(ratio);
  return ratios;
}

// The share of resampled sessions of `rounds` rounds, each round's ratio times `shift`, whose
// verdict is `wanted` (or, for Finding::none, any claim of a difference at all).
double rate(const std::vector<double>& pool, int rounds, double shift, double threshold,
            Finding wanted, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  constexpr int sessions = 2000;
  int hits = 0;
  for (int s = 0; s < sessions; ++s) {
    std::vector<double> ratios(static_cast<std::size_t>(rounds));
    for (double& r : ratios) r = pool[pick(random)] * shift;
    const Finding f = finding(paired_ratio(ratios), threshold);
    hits += wanted == Finding::none ? f == Finding::higher || f == Finding::lower : f == wanted;
  }
  return static_cast<double>(hits) / sessions;
}

TEST(DefaultSession, DecidesOnTheNoiseOfThisMachine) {
  const auto ratios = fixture();
  ASSERT_EQ(ratios.size(), 2u) << "the fixture " << DIVBENCH_RATIOS << " holds float and Double";
  const int rounds = Plan{}.runs;
  for (const auto& [label, pool] : ratios) {
    ASSERT_GE(pool.size(), 1000u) << label;
    const double two = rate(pool, rounds, 1.02, 0.01, Finding::higher, 1);
    const double one = rate(pool, rounds, 1.01, 0.005, Finding::higher, 2);
    const double none = rate(pool, rounds, 1, 0.01, Finding::none, 3);
    const double none_finer = rate(pool, rounds, 1, 0.005, Finding::none, 4);
    std::printf("%s, %d rounds: 2%% found %.3f, 1%% found at 0.5%% %.3f, false claims %.3f"
                " (%.3f at 0.5%%)\n",
                label.c_str(), rounds, two, one, none, none_finer);
    EXPECT_GE(two, 0.95) << label;
    EXPECT_GE(one, 0.80) << label;
    EXPECT_LE(none, 0.05) << label;
    EXPECT_LE(none_finer, 0.05) << label;
  }
}

// The same rule on the same noise with half the rounds cannot reach the rates: the test tells
// a session too short from the default.
TEST(DefaultSession, HalfTheRoundsFallShort) {
  const auto ratios = fixture();
  ASSERT_FALSE(ratios.empty());
  const int rounds = Plan{}.runs / 2;
  bool short_somewhere = false;
  for (const auto& [label, pool] : ratios)
    short_somewhere = short_somewhere || rate(pool, rounds, 1.02, 0.01, Finding::higher, 1) < 0.95 ||
                      rate(pool, rounds, 1.01, 0.005, Finding::higher, 2) < 0.80;
  EXPECT_TRUE(short_somewhere);
}

}  // namespace
