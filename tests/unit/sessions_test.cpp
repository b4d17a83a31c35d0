// SPDX-License-Identifier: MIT
// Sessions as the units of doubt. The signed-rank estimate against a listing of every sign; and
// seeded simulations of a machine whose state moves from session to session and, within one, in
// blocks of rounds (sizes from sessions recorded on a noisy host: a session's median moves by
// about 3% of a pass, its Double/float by about 1.8%; a block's by about 1%), with noise that
// only adds time. Files of the same build from separate sessions, read and judged as
// divbench-summary does, must claim a difference in at most 5% of 4,000 comparisons, where the
// runs taken as independent draws (--unpaired) claim one in most; Double/float's interval from
// ten sessions must hold the machine's figure at least 90% of the time, and one session never
// state one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "summary/analysis.h"
#include "summary/reports.h"
#include "summary/statistics.h"

using namespace summary;

namespace {

// P(T <= t) by listing the 2^n signs of the ranks 1..n.
double listed_signed_rank_cdf(unsigned n, unsigned t) {
  unsigned at_most = 0;
  for (unsigned signs = 0; signs < (1u << n); ++signs) {
    unsigned sum = 0;
    for (unsigned k = 0; k < n; ++k) sum += (signs >> k & 1) * (k + 1);
    at_most += sum <= t;
  }
  return at_most / static_cast<double>(1u << n);
}

TEST(Sessions, SignedRankDistributionIsTheListedOne) {
  for (unsigned n = 1; n <= 12; ++n)
    for (unsigned t = 0; t <= n * (n + 1) / 2; ++t)
      ASSERT_NEAR(signed_rank_cdf(n, t), listed_signed_rank_cdf(n, t), 1e-15) << n << " " << t;
  // Past the exact tables, the normal distribution with the continuity correction: close to
  // the exact one at the size where they meet.
  const std::uint64_t n = exact_signed_ranks;
  for (const std::uint64_t t : {n * (n + 1) / 4 - 3000, n * (n + 1) / 4, n * (n + 1) / 4 + 900})
    EXPECT_NEAR(signed_rank_cdf(n + 1, t + (n + 1) / 2), signed_rank_cdf(n, t), 2e-3);
}

TEST(Sessions, WalshEstimateAgreesWithItsTest) {
  // The p that the interval inverts: p < 0.05 exactly when it leaves out 1; the centre the
  // median of the Walsh averages; no interval below six values.
  std::mt19937_64 random(41);
  std::normal_distribution<double> noise(0, 0.02);
  int intervals = 0, rejected = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const auto n = static_cast<std::size_t>(3 + trial % 15);
    const double shift = (trial % 5) * 0.01;
    std::vector<double> logs;
    for (std::size_t i = 0; i < n; ++i) logs.push_back(shift + noise(random));
    if (trial % 7 == 0) logs[0] = 0;  // a value of exactly 1 counts against a difference
    const Estimate e = walsh_estimate(logs);
    std::vector<double> walsh;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) walsh.push_back((logs[i] + logs[j]) / 2);
    std::sort(walsh.begin(), walsh.end());
    const std::size_t m = walsh.size();
    const double centre = m % 2 ? walsh[m / 2] : (walsh[m / 2 - 1] + walsh[m / 2]) / 2;
    ASSERT_NEAR(std::log(*e.ratio), centre, 1e-12);
    if (n < least_signed_ranks) {
      EXPECT_FALSE(e.low) << n;
      continue;
    }
    ASSERT_TRUE(e.low && e.high);
    ++intervals;
    rejected += e.p < 0.05;
    EXPECT_EQ(e.p < 0.05, *e.low > 1 || *e.high < 1) << trial;
  }
  EXPECT_GT(rejected, intervals / 4);  // the shifts are found, not only the nulls
}

// "b12": a name and a number, built without GCC 12's false -Wrestrict of "b" + std::string.
std::string named(char name, long long number) {
  std::string text(1, name);
  text += std::to_string(number);
  return text;
}

// A machine of this host's kind: a session's state and its blocks' states, each a factor on
// both passes' cost, and run noise that only adds.
struct Machine {
  double session_float = 0.033, session_double = 0.025, session_ratio = 0.018;
  double block = 0.01;
  std::size_t block_rounds = 60;
};

// One session of `rounds` runs of a build whose passes cost `single` and `dual` ticks, as lines
// of a file: a header with its own run-id, then its runs.
std::string session_text(const Machine& machine, double single, double dual, std::size_t rounds,
                         const std::string& run_id, std::mt19937_64& random) {
  std::normal_distribution<double> normal(0, 1);
  std::exponential_distribution<double> added(1 / 0.03);
  std::uniform_real_distribution<double> uniform(0, 1);
  const double session = normal(random), ratio = normal(random);
  const double state_float = std::exp(machine.session_float * session);
  const double state_double = std::exp(machine.session_double * session + machine.session_ratio * ratio);
  std::string text = "# run-id: ";
  text += run_id;
  text += '\n';
  double block_float = 1, block_double = 1;
  for (std::size_t r = 0; r < rounds; ++r) {
    if (r % machine.block_rounds == 0) {
      block_float = std::exp(machine.block * normal(random));
      block_double = block_float * std::exp(machine.block * normal(random));
    }
    const auto run = [&](double cost, double state) {
      const double spike = uniform(random) < 0.03 ? 1.2 : 1;
      return std::llround(cost * state * (1 + added(random)) * spike);
    };
    text += "float\t";
    text += std::to_string(run(single, state_float * block_float));
    text += "\nDouble\t";
    text += std::to_string(run(dual, state_double * block_double));
    text += '\n';
  }
  return text;
}

// The figures divbench-summary works out from these files' texts.
Figures judged(const std::vector<std::string>& texts, bool compare, Pairing pairing) {
  std::vector<Group> groups(compare ? texts.size() : 1);
  std::vector<Input> inputs(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::FILE* in = std::tmpfile();
    std::fwrite(texts[i].data(), 1, texts[i].size(), in);
    std::rewind(in);
    Group& group = groups[compare ? i : 0];
    inputs[i].name = group.file = named('f', static_cast<long long>(i));
    BadLine bad;
    EXPECT_TRUE(read_reports(in, group, inputs[i], bad)) << bad.what;
    std::fclose(in);
  }
  Options options;
  options.compare = compare;
  options.pairing = pairing;
  Figures figures;
  EXPECT_FALSE(analyse(groups, std::move(inputs), options, figures));
  return figures;
}

bool claims(const Figures& figures, const Comparison& c) {
  const Finding f = finding(c.estimate, figures.options.threshold);
  return !c.cannot_tell && (f == Finding::higher || f == Finding::lower);
}

TEST(Sessions, SeparateSessionsOfOneBuildClaimNoDifference) {
  const Machine machine;
  std::mt19937_64 random(2027);
  int comparisons = 0, claimed = 0, claimed_by_runs = 0, told = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t a_side = trial % 2 ? 1 : 5;
    std::string base, later;
    for (std::size_t s = 0; s < a_side; ++s) {
      base += session_text(machine, 4.4e6, 4.5e6, 200, named('b', trial * 10 + static_cast<int>(s)), random);
      later += session_text(machine, 4.4e6, 4.5e6, 200, named('l', trial * 10 + static_cast<int>(s)), random);
    }
    const Figures figures = judged({base, later}, true, Pairing::automatic);
    for (const Comparison& c : figures.comparisons) {
      ++comparisons;
      EXPECT_EQ(c.unit, Unit::sessions);
      EXPECT_EQ(c.cannot_tell, a_side == 1);
      claimed += claims(figures, c);
      told += !c.cannot_tell;
    }
    if (trial % 4 == 1) {  // the runs as independent draws, one state's runs taken as the machine's
      const Figures runs = judged({base, later}, true, Pairing::unpaired);
      for (const Comparison& c : runs.comparisons) claimed_by_runs += claims(runs, c);
    }
  }
  std::printf("claimed %d of %d (sessions as units), %d of 1000 (runs as units)\n", claimed,
              comparisons, claimed_by_runs);
  EXPECT_EQ(comparisons, 4000);
  EXPECT_EQ(told, 2000);
  EXPECT_LE(claimed, comparisons / 20) << claimed;
  EXPECT_GT(claimed_by_runs, 1000 / 2) << "the runs as units should claim most, of 1000";
}

TEST(Sessions, FiveSessionsASideFindTenPercent) {
  const Machine machine;
  std::mt19937_64 random(7);
  int found = 0, opposite = 0, comparisons = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::string base, later;
    for (int s = 0; s < 5; ++s) {
      base += session_text(machine, 4.4e6, 4.5e6, 100, named('b', s), random);
      later += session_text(machine, 4.84e6, 4.95e6, 100, named('l', s), random);
    }
    const Figures figures = judged({base, later}, true, Pairing::automatic);
    for (const Comparison& c : figures.comparisons) {
      ++comparisons;
      const Finding f = finding(c.estimate, figures.options.threshold);
      found += f == Finding::higher;
      opposite += f == Finding::lower;
    }
  }
  std::printf("found %d of %d, opposite %d\n", found, comparisons, opposite);
  EXPECT_GE(found, comparisons * 9 / 10) << found << " of " << comparisons;
  EXPECT_EQ(opposite, 0);
}

TEST(Sessions, DoubleFloatHoldsForTheMachineNotForOneSession) {
  // The machine's Double/float is 1.03: the median of the sessions' ratios it draws.
  const Machine machine;
  std::mt19937_64 random(11);
  int held = 0, stated = 0, trials = 0, one_session_stated = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const bool one = trial % 4 == 0;
    std::string text;
    for (int s = 0; s < (one ? 1 : 10); ++s)
      text += session_text(machine, 4.4e6, 4.4e6 * 1.03, 300, named('s', s), random);
    const Figures figures = judged({text}, false, Pairing::automatic);
    const MachineRatio& m = figures.groups.front().machine;
    if (one) {
      EXPECT_TRUE(m.cannot_tell && m.blocks);
      EXPECT_EQ(m.figures.size(), 3u);  // its three blocks of 100 rounds
      one_session_stated += !m.cannot_tell;
      continue;
    }
    ++trials;
    ASSERT_FALSE(m.cannot_tell);
    ASSERT_EQ(m.figures.size(), 10u);
    // The session's own median ratio, as the noise that only adds moves both passes alike,
    // centres on the machine's 1.03.
    held += *m.estimate.low <= 1.03 && 1.03 <= *m.estimate.high;
    stated += finding(m.estimate, figures.options.threshold) == Finding::higher;
  }
  std::printf("held %d of %d, stated %d\n", held, trials, stated);
  EXPECT_EQ(one_session_stated, 0);
  EXPECT_GE(held, trials * 9 / 10) << held << " of " << trials;
  EXPECT_GE(stated, trials * 8 / 10) << stated << " of " << trials;
}

}  // namespace
