// SPDX-License-Identifier: MIT
// The summary's statistics against reference values from SciPy 1.10.1 and Python's math module
// (Debian's python3-scipy), each row with the line that produced it. The order statistics and
// ranks must match exactly; the values through log, exp or erfc to 1e-12 and the binomial and
// normal probabilities to 1e-9, as libm and SciPy compute them differently.
#include "statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
  const Case cases[] = {
      // n = 7: rank 1, the extremes; m = 6 ratios other than 1, one below:
      // min(1, 2 * stats.binom.cdf(1, 6, 0.5)) = 0.21875
      {"seven runs", {1.03, 0.98, 1.05, 1.01, 1.04, 1.02, 1.00}, 1.02, 0.98, 1.05, 0.21875},
      // even: the mean of the middle two; n < 6, no interval;
      // min(1, 2 * stats.binom.cdf(0, 4, 0.5)) = 0.125
      {"four runs", {1.1, 1.3, 1.2, 1.4}, (1.2 + 1.3) / 2, {}, {}, 0.125},
      {"no ratio other than 1", {1.0, 1.0, 1.0}, 1.0, {}, {}, 1.0},
      {"no runs", {}, {}, {}, {}, 1.0},
      // rank 10 of 30: r(10) and r(21); min(1, 2 * stats.binom.cdf(9, 29, 0.5))
      {"thirty runs", thirty, (thirty[14] + thirty[15]) / 2, thirty[9], thirty[20],
       0.06142834573984146},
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
}

TEST(Statistics, CompareGroupsMatchesHodgesLehmannAndMannWhitney) {
  // ratio: math.exp(median(D)) for D = sorted(math.log(y) - math.log(x) for y in later for x in
  // base); the interval: math.exp(D[C - 1]) and math.exp(D[N - C]) for C = math.floor(N / 2 -
  // 1.959963984540054 * math.sqrt(N * (n + m + 1) / 12)) >= 1; p: stats.mannwhitneyu(base,
  // later, method="asymptotic", alternative="two-sided").pvalue
  struct Case {
    const char* name;
    std::vector<std::int64_t> base, later;
    double ratio;
    std::optional<double> low, high;
    double p;
  };
  const Case cases[] = {
      {"too few for an interval (C = -1)",
       {100, 102, 101, 99},
       {103, 104},
       1.0298514744398533,
       {},
       {},
       0.1051925051200414},
      {"runs of a real size, C = 7",
       {3400000, 3412345, 3399999, 3500000, 3450000, 3420000, 3410000},
       {3430000, 3440000, 3460000, 3390000, 3470000, 3480000},
       1.0083999814611133,
       0.9914285714285719,
       1.0176473581315768,
       0.35311123450600557},
      {"many ties, C = 30",
       {5, 5, 6, 6, 7, 5, 6, 5, 7, 7},
       {6, 6, 7, 8, 6, 7, 7, 8, 8, 9, 6, 7},
       1.2,
       1.0,
       1.4000000000000001,
       0.01514911765928813},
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
  expect_close(e.p, 0.35311123450600557, 1e-9, "p");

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

}  // namespace
