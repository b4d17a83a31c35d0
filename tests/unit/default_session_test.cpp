// SPDX-License-Identifier: MIT
// What the default session can see, on real noise: rounds of divbench-run sessions recorded on
// a noisy host (a build against a copy of itself, against builds that do 1% and 2% more
// divisions, quiet and with competing work on the pinned CPU in spells), resampled into sessions
// of the runner's default number of rounds in blocks of consecutive rounds, so that the spells
// a window of rounds sees survive, and judged by the verdict's own rules. Per condition, over
// both labels: a difference of 2% found in at least 95% of sessions, one of 1% with a threshold
// of 0.5% in at least 80%, and no difference claimed between a build and its copy in more than
// 5% beyond chance; and the flip test finds the 1% in at least 5 more sessions of 60 than the
// sign test, at 200 rounds, where neither comes near every session.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "summary/flip_test.h"
#include "run/rounds.h"
#include "summary/statistics.h"

using namespace summary;
using namespace run;

namespace {

using Round = std::array<double, 4>;  // base float, base Double, other float, other Double
using Session = std::vector<Round>;
// (condition, noise): the sessions recorded
using Pools = std::map<std::pair<std::string, std::string>, std::vector<Session>>;

Pools fixture() {
  Pools pools;
  std::ifstream in(DIVBENCH_ROUNDS);
  std::vector<Session>* pool = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    if (line.starts_with("session ")) {
      std::string word, condition, noise;
      words >> word >> condition >> noise;
      pool = &pools[{condition, noise}];
      pool->emplace_back();
      continue;
    }
    Round round;
    for (double& count : round) words >> count;
    if (pool && words) pool->back().push_back(round);
  }
  return pools;
}

constexpr std::size_t block = 10;  // consecutive rounds drawn together

// A session of `rounds` rounds: blocks of consecutive rounds from sessions drawn at random.
Session resampled(const std::vector<Session>& pool, std::size_t rounds, std::mt19937_64& random) {
  Session session;
  while (session.size() < rounds) {
    const Session& from = pool[random() % pool.size()];
    const std::size_t start = random() % (from.size() - block + 1);
    for (std::size_t k = start; k < start + block && session.size() < rounds; ++k)
      session.push_back(from[k]);
  }
  return session;
}

struct Rates {
  double flips = 0, sign = 0;  // the share of sessions found as wanted, by each test
};

// The share of resampled sessions whose verdict on either label is `wanted` (for Finding::none,
// any claim of a difference), by the flip test and by the sign test.
constexpr int sessions = 150;  // resampled per condition, each judged on both labels

Rates rates(const std::vector<Session>& pool, std::size_t rounds, double threshold, Finding wanted,
            std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto hit = [&](Finding f) {
    return wanted == Finding::none ? f == Finding::higher || f == Finding::lower : f == wanted;
  };
  Rates found;
  for (int s = 0; s < sessions; ++s) {
    const Session session = resampled(pool, rounds, random);
    for (std::size_t label = 0; label < 2; ++label) {
      std::vector<double> base, later, ratios;
      for (const Round& r : session) {
        base.push_back(std::log(r[label]));
        later.push_back(std::log(r[label + 2]));
        ratios.push_back(r[label + 2] / r[label]);
      }
      // The flip test's verdict from its estimate and p alone, as its interval leaves out 1
      // exactly when p < 0.05 (the statistics test holds it to that): the whole test would
      // take the search for the interval's ends in every session.
      const std::vector<std::uint64_t> none((rounds + 63) / 64, 0);
      std::vector<double> values;
      const double ratio = std::exp(window_statistic(base, later, 0, none.data(), values));
      const bool shown = flip_p(base, later, 0) < 0.05;
      found.flips += hit(!shown                      ? Finding::none
                         : ratio > 1 + threshold     ? Finding::higher
                         : ratio < 1 - threshold     ? Finding::lower
                                                     : Finding::within);
      found.sign += hit(finding(paired_ratio(ratios), threshold));
    }
  }
  found.flips /= 2 * sessions, found.sign /= 2 * sessions;
  return found;
}

TEST(DefaultSession, DecidesOnTheNoiseOfThisMachine) {
  const Pools pools = fixture();
  ASSERT_EQ(pools.size(), 6u) << "the fixture " << DIVBENCH_ROUNDS << " holds 3 conditions x 2";
  const std::size_t rounds = static_cast<std::size_t>(Plan{}.runs);
  for (const char* noise : {"quiet", "spells"}) {
    const Rates two = rates(pools.at({"p2", noise}), rounds, 0.01, Finding::higher, 1);
    const Rates one = rates(pools.at({"p1", noise}), rounds, 0.005, Finding::higher, 2);
    const Rates none = rates(pools.at({"aa", noise}), rounds, 0.01, Finding::none, 3);
    const Rates none_finer = rates(pools.at({"aa", noise}), rounds, 0.005, Finding::none, 4);
    std::printf("%s, %zu rounds, flips (sign): 2%% found %.3f (%.3f), 1%% found at 0.5%% %.3f"
                " (%.3f), false claims %.3f (%.3f), at 0.5%% %.3f (%.3f)\n",
                noise, rounds, two.flips, two.sign, one.flips, one.sign, none.flips, none.sign,
                none_finer.flips, none_finer.sign);
    EXPECT_GE(two.flips, 0.95) << noise;
    EXPECT_GE(one.flips, 0.80) << noise;
    // Between a build and its copy the test's size is 5% by construction: a rate beyond what
    // chance allows over these sessions (its 99th percentile) is a fault.
    const double most_claims = 0.05 + 2.33 * std::sqrt(0.05 * 0.95 / (2 * sessions));
    EXPECT_LE(none.flips, most_claims) << noise;
    EXPECT_LE(none_finer.flips, most_claims) << noise;
    // The flip test sees more than the sign test would on the same sessions; at the default
    // both come near every session quietly, so the gain is judged where neither does, at 200.
    const Rates shorter = rates(pools.at({"p1", noise}), 200, 0.005, Finding::higher, 2);
    std::printf("%s, 200 rounds, 1%% found at 0.5%%: flips %.3f, sign %.3f\n", noise, shorter.flips,
                shorter.sign);
    EXPECT_GE(shorter.flips - shorter.sign, 5.0 / 60) << noise;
  }
}

// The same rule on the same noise with half the rounds cannot reach the rates: the test tells
// a session too short from the default.
TEST(DefaultSession, HalfTheRoundsFallShort) {
  const Pools pools = fixture();
  ASSERT_EQ(pools.size(), 6u);
  const std::size_t rounds = static_cast<std::size_t>(Plan{}.runs) / 2;
  bool short_somewhere = false;
  for (const char* noise : {"quiet", "spells"})
    short_somewhere = short_somewhere ||
                      rates(pools.at({"p1", noise}), rounds, 0.005, Finding::higher, 2).flips < 0.80;
  EXPECT_TRUE(short_somewhere);
}

}  // namespace
