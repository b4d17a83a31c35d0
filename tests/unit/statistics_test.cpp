// SPDX-License-Identifier: MIT
// The summary's statistics against reference values from SciPy 1.10.1 and Python's math module
// (Debian's python3-scipy), each row with the line that produced it. The order statistics and
// ranks must match exactly; the values through log, exp or erfc to 1e-12 and the binomial and
// normal probabilities to 1e-9, as libm and SciPy compute them differently.
#include "summary/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace summary;

namespace {

Counts counts_of(const std::vector<std::int64_t>& values) {
  Counts counts;
  for (const std::int64_t value : values) counts.push_back(value);
  return counts;
}

void expect_close(double got, double want, double relative, const char* what) {
  if (want == 0) {
    EXPECT_EQ(got, 0) << what;
  } else {
    EXPECT_NEAR(got, want, std::abs(want) * relative) << what;
  }
}

TEST(Statistics, BinomialCdfMatchesScipy) {
  struct Case {
    std::uint64_t n, k;
    double cdf;
  };
  const Case cases[] = {
      {6, 0, 0.015625},                         // stats.binom.cdf(0, 6, 0.5)
      {10, 3, 0.171875},                        // stats.binom.cdf(3, 10, 0.5)
      {30, 9, 0.021386972628533847},            // stats.binom.cdf(9, 30, 0.5)
      {31, 15, 0.5},                            // stats.binom.cdf(15, 31, 0.5)
      {60, 30, 0.5512890865042847},             // stats.binom.cdf(30, 60, 0.5)
      {100, 39, 0.017600100108852428},          // stats.binom.cdf(39, 100, 0.5)
      {1000, 468, 0.023145598680249086},        // stats.binom.cdf(468, 1000, 0.5)
      {2000, 900, 4.228544767751906e-06},       // stats.binom.cdf(900, 2000, 0.5)
      {123457, 61383, 0.024778005687289346},    // stats.binom.cdf(61383, 123457, 0.5)
      {1000000, 499019, 0.024939484326184307},  // stats.binom.cdf(499019, 1000000, 0.5)
      {7, 7, 1.0},                              // stats.binom.cdf(7, 7, 0.5)
  };
  for (const Case& c : cases)
    expect_close(binomial_half_cdf(c.n, c.k), c.cdf, 1e-9,
                 ("n=" + std::to_string(c.n) + " k=" + std::to_string(c.k)).c_str());
}

TEST(Statistics, IntervalRankIsTheLargestWithinTwoAndAHalfPercent) {
  // k = the largest integer with stats.binom.cdf(k - 1, n, 0.5) <= 0.025, 0 when none is
  struct Case {
    std::uint64_t n, k;
  };
  const Case cases[] = {{1, 0},  {5, 0},  {6, 1},   {7, 1},    {8, 1},      {9, 2},
                        {10, 2}, {17, 5}, {30, 10}, {100, 40}, {1000, 469}, {1000000, 499020}};
  for (const Case& c : cases) EXPECT_EQ(interval_rank(c.n), c.k) << "n=" << c.n;
}

TEST(Statistics, PairedRatio) {
  struct Case {
    const char* name;
    std::vector<double> ratios;
    std::optional<double> ratio, low, high;
    double p;
  };
  std::vector<double> thirty;  // 1 + (i - 9) / 100: 9 below 1, one at 1, 20 above
  for (int i = 0; i < 30; ++i) thirty.push_back(1 + (i - 9) / 100.0);
  // A ratio of exactly 1 counts on both sides: s is the fewer of those at or below 1 and of
  // those at or above 1, of all n.
  const Case cases[] = {
      // n = 7: rank 1, the extremes; two at or below 1: min(1, 2 * stats.binom.cdf(2, 7, 0.5))
      {"seven runs", {1.03, 0.98, 1.05, 1.01, 1.04, 1.02, 1.00}, 1.02, 0.98, 1.05, 0.453125},
      // even: the mean of the middle two; n < 6, no interval;
      // min(1, 2 * stats.binom.cdf(0, 4, 0.5)) = 0.125
      {"four runs", {1.1, 1.3, 1.2, 1.4}, (1.2 + 1.3) / 2, {}, {}, 0.125},
      {"no ratio other than 1", {1.0, 1.0, 1.0}, 1.0, {}, {}, 1.0},
      // rank 10 of 30: r(10) and r(21); ten at or below 1: min(1, 2 * stats.binom.cdf(10, 30, 0.5))
      {"thirty runs", thirty, (thirty[14] + thirty[15]) / 2, thirty[9], thirty[20],
       0.09873714670538905},
  };
  for (const Case& c : cases) {
    std::vector<double> ratios = c.ratios;
    const Estimate e = paired_ratio(ratios);
    EXPECT_EQ(e.runs, c.ratios.size()) << c.name;
    EXPECT_EQ(e.ratio, c.ratio) << c.name;
    EXPECT_EQ(e.low, c.low) << c.name;
    EXPECT_EQ(e.high, c.high) << c.name;
    expect_close(e.p, c.p, 1e-9, c.name);
  }
  std::vector<double> none;
  const Estimate nothing = paired_ratio(none);
  EXPECT_FALSE(nothing.ratio);
  EXPECT_TRUE(std::isnan(nothing.p));
}

TEST(Statistics, CompareGroupsMatchesHodgesLehmannAndExactMannWhitney) {
  // ratio: math.exp(median(D)) for D = sorted(math.log(y) - math.log(x) for y in later for x in
  // base); the interval: math.exp(D[C - 1]) and math.exp(D[N - C]) for C the least c with
  // _mwu_state.cdf(c, n, m) >= 0.025 (SciPy's exact distribution of U), when C >= 1; p:
  // stats.mannwhitneyu(base, later, method="exact").pvalue, for groups without ties between them
  struct Case {
    const char* name;
    std::vector<std::int64_t> base, later;
    double ratio;
    std::optional<double> low, high;
    double p;
  };
  const Case cases[] = {
      {"too few for an interval (C = 0)",
       {100, 102, 101, 99},
       {103, 104},
       1.0298514744398533,
       {},
       {},
       0.13333333333333333},
      {"runs of a real size, C = 7",
       {3400000, 3412345, 3399999, 3500000, 3450000, 3420000, 3410000},
       {3430000, 3440000, 3460000, 3390000, 3470000, 3480000},
       1.0083999814611133,
       0.9914285714285719,
       1.0176473581315768,
       0.36596736596736595},
      // every pair tied: the interval [1, 1] holds 1, and p is 1
      {"all equal", {10, 10, 10, 10, 10, 10, 10, 10}, {10, 10, 10, 10, 10}, 1.0, 1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    Counts base = counts_of(c.base), later = counts_of(c.later);
    const Estimate e = compare_groups(base, later);
    ASSERT_TRUE(e.ratio) << c.name;
    expect_close(*e.ratio, c.ratio, 1e-12, c.name);
    ASSERT_EQ(e.low.has_value(), c.low.has_value()) << c.name;
    if (c.low) {
      expect_close(*e.low, *c.low, 1e-12, c.name);
      expect_close(*e.high, *c.high, 1e-12, c.name);
    }
    expect_close(e.p, c.p, 1e-9, c.name);
  }
}

TEST(Statistics, CompareLeavesOutCountsAtOrBelowZero) {
  // The "runs of a real size" case above with counts <= 0 added to both groups.
  Counts base = counts_of({3400000, 0, 3412345, 3399999, 3500000, -7, 3450000, 3420000, 3410000});
  Counts later = counts_of({3430000, 3440000, -1, 3460000, 3390000, 3470000, 3480000});
  const Estimate e = compare_groups(base, later);
  expect_close(e.ratio.value_or(0), 1.0083999814611133, 1e-12, "ratio");
  expect_close(e.p, 0.36596736596736595, 1e-9, "p");
  EXPECT_EQ(e.base_runs, 7u);
  EXPECT_EQ(e.runs, 6u);

  Counts nothing = counts_of({0, -5});
  const Estimate none = compare_groups(base, nothing);
  EXPECT_FALSE(none.ratio);
  EXPECT_TRUE(std::isnan(none.p));
}

TEST(Statistics, SummaryMedianIsExactAcrossTheWholeRange) {
  struct Case {
    std::vector<std::int64_t> counts;
    std::int64_t min, max, median_floor;
    bool half;
  };
  const Case cases[] = {
      {{30, 10, 20}, 10, 30, 20, false},
      {{1, 5, 2, 100}, 1, 100, 3, true},
      {{INT64_MIN, INT64_MAX}, INT64_MIN, INT64_MAX, -1, true},  // -0.5
      {{INT64_MAX, INT64_MAX - 1}, INT64_MAX - 1, INT64_MAX, INT64_MAX - 1, true},
      {{-5, -2, -1, -8}, -8, -1, -4, true},              // -3.5
      {{7, 3, 5000000000, 1}, 1, 5000000000, 5, false},  // widened to 64 bits on the way
  };
  for (const Case& c : cases) {
    Counts counts = counts_of(c.counts);
    const Summary s = summarise(counts);
    EXPECT_EQ(s.runs, c.counts.size());
    EXPECT_EQ(s.min, c.min);
    EXPECT_EQ(s.max, c.max);
    EXPECT_EQ(s.median_floor, c.median_floor);
    EXPECT_EQ(s.median_half, c.half);
  }
}

// P(U <= u) for groups of n and m by listing every one of the n + m choose m orders of the
// runs, each as likely as the next: the distribution that the exact test must use.
std::vector<double> enumerated_cdf(int n, int m) {
  std::vector<double> ways(static_cast<std::size_t>(n * m) + 1, 0.0);
  std::vector<bool> later(static_cast<std::size_t>(n + m), false);
  std::fill(later.end() - m, later.end(), true);
  double orders = 0;
  do {  // U: over the later runs, the base runs below each
    int u = 0, base_below = 0;
    for (const bool is_later : later) is_later ? u += base_below : ++base_below;
    ++ways[static_cast<std::size_t>(u)];
    ++orders;
  } while (std::next_permutation(later.begin(), later.end()));
  double sum = 0;
  for (double& w : ways) w = (sum += w) / orders;
  return ways;
}

TEST(Statistics, ExactPMatchesEnumerationTiesIncluded) {
  // p = min(1, 2 P(U <= s)) over the enumerated orders, s the fewer of the pairs whose later
  // count is at or below the base count and of those where it is at or above: a tie between
  // the groups counts against a difference on both sides.
  struct Case {
    const char* name;
    std::vector<std::int64_t> base, later;
  };
  const Case cases[] = {
      {"no ties", {1, 2, 3}, {4, 5, 6}},
      {"interleaved", {3, 1, 4, 8, 5}, {9, 2, 6, 7}},
      {"ties within and between", {5, 5, 6}, {5, 6, 6, 7}},
      {"every count the same", {10, 10, 10}, {10, 10}},
      {"coarse counts", {7, 7, 8, 9, 9, 9}, {9, 9, 10, 10, 11}},
      {"a block of ties at the top", {1, 2, 3, 4, 9, 9}, {5, 6, 9, 9, 9, 9}},
      {"one against many", {4}, {1, 2, 3, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<int>(c.base.size()), m = static_cast<int>(c.later.size());
    std::uint64_t at_most = 0, at_least = 0;
    for (const std::int64_t y : c.later) {
      for (const std::int64_t x : c.base) {
        at_most += y <= x;
        at_least += y >= x;
      }
    }
    const auto fewer = static_cast<std::size_t>(std::min(at_most, at_least));
    const double want = std::min(1.0, 2 * enumerated_cdf(n, m)[fewer]);
    Counts base = counts_of(c.base), later = counts_of(c.later);
    expect_close(compare_groups(base, later).p, want, 1e-12, c.name);
  }
  for (int n = 1; n <= 8; ++n)
    for (int m = 1; m <= 7; ++m) {
      const std::vector<double> cdf = enumerated_cdf(n, m);
      for (std::size_t u = 0; u < cdf.size(); ++u)
        expect_close(
            rank_count_cdf(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m), u), cdf[u],
            1e-12, "the distribution of U");
    }
}

TEST(Statistics, ExactUpToItsSizeAndNormalBeyond) {
  // stats.norm.cdf((u + 0.5 - 51 * 60 / 2) / math.sqrt(51 * 60 * 112 / 12)) for u = 1400
  expect_close(rank_count_cdf(51, 60, 1400), 0.2217531910065927, 1e-9, "51 against 60");
  // _mwu_state.cdf(1100, 50, 50): SciPy's exact distribution
  expect_close(rank_count_cdf(50, 50, 1100), 0.15206980726517336, 1e-9, "50 against 50");
}

TEST(Statistics, PIsBelowFivePercentExactlyWhenTheIntervalLeavesOutOne) {
  std::mt19937_64 random(20261220);
  const auto draw = [&](std::size_t n, int values, double scale) {
    std::vector<std::int64_t> counts(n);
    for (auto& count : counts)
      count =
          1000 +
          static_cast<std::int64_t>(
              scale * static_cast<double>(std::uniform_int_distribution<int>(0, values)(random)));
    return counts;
  };
  const std::size_t sizes[] = {2, 3, 5, 8, 12, 30, 50, 51, 80, 300};
  int shown = 0, cases = 0;
  for (const std::size_t n : sizes) {
    for (const std::size_t m : sizes) {
      for (int trial = 0; trial < 6; ++trial) {
        const int values = trial % 2 ? 4 : 1000;  // many ties, or few
        const double shift = trial < 2 ? 0 : trial < 4 ? 3 : 30;
        Counts base = counts_of(draw(n, values, 1));
        std::vector<std::int64_t> later_counts = draw(m, values, 1);
        for (auto& count : later_counts) count += static_cast<std::int64_t>(shift * values / 100);
        Counts later = counts_of(later_counts);
        const Estimate e = compare_groups(base, later);
        const bool leaves_out_1 = e.low && (*e.low > 1 || *e.high < 1);
        EXPECT_EQ(e.p < 0.05, leaves_out_1)
            << n << " against " << m << ", trial " << trial << ": p " << e.p;
        shown += leaves_out_1;
        ++cases;
      }
    }
  }
  for (const std::size_t n : {1u, 5u, 6u, 9u, 30u, 31u, 200u, 1000u}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> ratios(n);
      for (double& r : ratios)  // a third of them exactly 1 in half the trials
        r = trial % 2 && std::uniform_int_distribution<int>(0, 2)(random) == 0
                ? 1.0
                : 1 + (trial / 4 - 2) * 0.01 + std::normal_distribution<double>(0, 0.02)(random);
      const Estimate e = paired_ratio(ratios);
      const bool leaves_out_1 = e.low && (*e.low > 1 || *e.high < 1);
      EXPECT_EQ(e.p < 0.05, leaves_out_1) << n << " ratios, trial " << trial << ": p " << e.p;
      shown += leaves_out_1;
      ++cases;
    }
  }
  // Both kinds of case, plenty of each.
  EXPECT_GT(shown, cases / 10);
  EXPECT_LT(shown, cases - cases / 10);
}

TEST(Statistics, QuartilesAndFarOutliers) {
  // np.percentile(counts, 25) and np.percentile(counts, 75), less min; far: beyond 3 IQR
  struct Case {
    std::vector<std::int64_t> counts;
    double q1, q3;
    std::uint64_t below, above;
    std::int64_t low, high;
  };
  std::vector<std::int64_t> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[static_cast<std::size_t>(i)] = i + 1;
  std::vector<std::int64_t> high_outlier = twenty, low_outlier = twenty;
  high_outlier.push_back(1000);  // np.percentile: 6.0 and 16.0
  low_outlier.push_back(-1000);  // np.percentile: 5.0 and 15.0
  const Case cases[] = {
      {{30, 10, 20}, 15 - 10, 25 - 10, 0, 0, 10, 30},
      {{1, 5, 2, 100}, 1.75 - 1, 28.75 - 1, 0, 0, 1, 100},
      {high_outlier, 6 - 1, 16 - 1, 0, 1, 1, 20},
      {low_outlier, 5 + 1000, 15 + 1000, 1, 0, 1, 20},
      {{7}, 0, 0, 0, 0, 7, 7},
  };
  for (const Case& c : cases) {
    Counts counts = counts_of(c.counts);
    const Summary s = summarise(counts);
    EXPECT_DOUBLE_EQ(s.q1, c.q1);
    EXPECT_DOUBLE_EQ(s.q3, c.q3);
    EXPECT_EQ(s.below, c.below);
    EXPECT_EQ(s.above, c.above);
    EXPECT_EQ(s.low, c.low);
    EXPECT_EQ(s.high, c.high);
  }
}

TEST(Statistics, HistogramBinsTheCentralRangeAndOpenBinsTakeTheOutliers) {
  std::vector<std::int64_t> values;
  for (int i = 1; i <= 20; ++i) values.push_back(i * 10);
  values.insert(values.end(), {-5000, 9000, 12000});
  Counts counts = counts_of(values);
  const Summary s = summarise(counts);
  const std::vector<Bin> bins = histogram(counts, s);
  ASSERT_EQ(bins.size(), 12u);
  EXPECT_TRUE(bins.front().open);
  EXPECT_EQ(bins.front().low, -5000);
  EXPECT_EQ(bins.front().high, -5000);
  EXPECT_EQ(bins.front().runs, 1u);
  EXPECT_TRUE(bins.back().open);
  EXPECT_EQ(bins.back().low, 9000);
  EXPECT_EQ(bins.back().high, 12000);
  EXPECT_EQ(bins.back().runs, 2u);
  EXPECT_EQ(bins[1].low, 10);
  EXPECT_EQ(bins[10].high, 200);
  std::uint64_t closed = 0;
  for (std::size_t i = 1; i + 1 < bins.size(); ++i) closed += bins[i].runs;
  EXPECT_EQ(closed, 20u);
}

TEST(Statistics, ThirdsComparedFindsAStepAndNothingInAFlatSeries) {
  std::vector<double> flat(30, 4.0e6), step(30), short_series(11, 1.0);
  for (std::size_t i = 0; i < step.size(); ++i)
    step[i] = (i < 15 ? 4.0e6 : 4.4e6) + static_cast<double>(i % 5) * 1000;
  EXPECT_FALSE(thirds_compared(std::span<const double>(short_series)));
  const auto none = thirds_compared(std::span<const double>(flat));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->p, 1.0);
  EXPECT_EQ(finding(*none, 0.01), Finding::none);
  const auto moved = thirds_compared(std::span<const double>(step));
  ASSERT_TRUE(moved && moved->ratio);
  EXPECT_NEAR(*moved->ratio, 1.1, 0.001);
  EXPECT_EQ(finding(*moved, 0.01), Finding::higher);
  EXPECT_EQ(finding(*moved, 0.2), Finding::within);
}

TEST(Statistics, FindingNeedsAnIntervalWithout1AndARatioBeyondTheThreshold) {
  struct Case {
    double ratio, low, high, threshold;
    Finding want;
  };
  const Case cases[] = {
      {1.005, 1.001, 1.010, 0.01, Finding::within}, {1.005, 1.001, 1.010, 0, Finding::higher},
      {1.020, 1.011, 1.030, 0.01, Finding::higher}, {0.950, 0.930, 0.970, 0.01, Finding::lower},
      {1.020, 0.990, 1.050, 0.01, Finding::none},   {0.995, 0.991, 0.999, 0.01, Finding::within},
  };
  for (const Case& c : cases) {
    const Estimate e{10, 10, c.ratio, c.low, c.high, 0.01};
    EXPECT_EQ(finding(e, c.threshold), c.want) << c.ratio << " at " << c.threshold;
  }
  EXPECT_EQ(finding(Estimate{0, 0, {}, {}, {}, std::nan("")}, 0.01), Finding::none);
}

}  // namespace
