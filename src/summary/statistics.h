// SPDX-License-Identifier: MIT
// The statistics of divbench-summary: per label the exact median, the quartiles and the far
// outliers; ratios of paired runs with a distribution-free interval and the sign test; between
// two groups of runs the ratio of their counts (Hodges and Lehmann) with the interval and test of
// Mann and Whitney. Each p comes from the same test as its interval, so that p < 0.05 exactly
// when the interval leaves out 1. Everything is exact or deterministic: no resampling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "summary/choices.h"

namespace summary {

// One label's counts, in input order until a statistic reorders them: 4 bytes each while every
// count fits in 32 bits, as every real pass's does, 8 bytes from the first one that does not.
class Counts {
 public:
  void push_back(std::int64_t count);
  std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
  std::int64_t operator[](std::size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }
  // Calls f with the counts as a span of std::int32_t or of std::int64_t.
  template <class F>
  decltype(auto) visit(F&& f) {
    return wide_.empty() ? f(std::span<std::int32_t>(narrow_)) : f(std::span<std::int64_t>(wide_));
  }

 private:
  std::vector<std::int32_t> narrow_;
  std::vector<std::int64_t> wide_;
};

// The median of values, the mean of the middle two for an even number; reorders them.
double median_of(std::vector<double>& values);

// to - from for to >= from, in unsigned arithmetic: exact over the whole signed 64-bit range.
inline std::uint64_t distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// Tukey's outer fences of values whose quartiles are q1 and q3: a value beyond 3 interquartile
// ranges of them is a far outlier.
struct Fences {
  double low, high;
};
inline Fences far_fences(double q1, double q3) { return {q1 - 3 * (q3 - q1), q3 + 3 * (q3 - q1)}; }

// The p-th quantile of values as numpy interpolates it by default; reorders them.
double quantile_of(std::vector<double>& values, double p);

// A label's counts: min, max and the exact median, which may end in .5; the quartiles (as
// numpy's default interpolates them) and the far outliers, beyond Q3 + 3 IQR or below Q1 - 3 IQR.
// The quartiles are kept as distances above min, exact while below 2^53.
struct Summary {
  std::uint64_t runs;
  std::int64_t min, max;
  std::int64_t median_floor;   // the median, or the lower of two when it falls between integers
  bool median_half;            // the median is median_floor + 0.5
  double median;               // the median for ratios, rounded to double
  double q1, q3;               // above min
  std::uint64_t below, above;  // far outliers
  std::int64_t low, high;      // the least and the greatest count that is not a far outlier
};
Summary summarise(Counts& counts);  // reorders the counts; none may be empty

// Ten equal-width bins over the counts that are not far outliers, or one per value when fewer
// than eleven span them, and an open bin at either end for the far outliers there.
struct Bin {
  std::int64_t low, high;  // inclusive: the range of a closed bin, or what an open bin holds
  std::uint64_t runs;
  bool open;  // holds the far outliers beyond the closed bins
};
std::vector<Bin> histogram(Counts& counts, const Summary& summary);

// P(B <= k) for B ~ Binomial(n, 1/2).
double binomial_half_cdf(std::uint64_t n, std::uint64_t k);

// The rank k of a distribution-free 95% interval [x(k), x(n + 1 - k)] for the median of n
// values: the largest k >= 1 with P(B <= k - 1) <= 0.025, B ~ Binomial(n, 1/2); 0 when there
// is none, as for n < 6.
std::uint64_t interval_rank(std::uint64_t n);

// A ratio, its 95% interval (none when there are too few runs) and its test's two-sided p
// (NaN when there is nothing to test).
struct Estimate {
  std::uint64_t base_runs, runs;  // the runs each side used: of the base, and the later or paired
  std::optional<double> ratio, low, high;  // no ratio without runs
  double p;
};

// The median of ratios, the interval of interval_rank and the sign test that the interval
// comes from: p = min(1, 2 P(B <= s)), s the fewer of the ratios at or below 1 and of those at
// or above 1, so that a ratio of exactly 1 counts against a difference either way. Reorders
// the ratios.
// `signs`, when given, are how many of the ratios lie below and above 1 as the integer
// counts they come from say, which a ratio of counts beyond 2^53 rounded to double may not.
struct Signs {
  std::uint64_t below = 0, above = 0;
  void add(std::int64_t base, std::int64_t later) { below += later < base, above += later > base; }
};
Estimate paired_ratio(std::vector<double>& ratios, std::optional<Signs> signs = std::nullopt);

// The Mann-Whitney count U of two groups of n and m runs, when neither differs from the other:
// P(U <= u) exactly, from the n + m choose n equally likely orders, while both groups have
// exact_group_size runs or fewer; otherwise the normal distribution of mean n m / 2 and
// variance n m (n + m + 1) / 12 with the continuity correction.
constexpr std::uint64_t exact_group_size = 50;
double rank_count_cdf(std::uint64_t n, std::uint64_t m, std::uint64_t u);
// The rank C of the interval that the same distribution gives: the largest C with
// P(U <= C - 1) < 0.025 (0: no interval).
std::uint64_t rank_count_rank(std::uint64_t n, std::uint64_t m);

// A later group's values against a base group's, both sorted ascending logarithms: exp of the
// median of the n m differences (the Hodges-Lehmann estimate), its interval [exp D(C),
// exp D(n m + 1 - C)] and p = min(1, 2 P(U <= s)), s the fewer of the differences at or below 0
// and of those at or above 0.
Estimate shift_of_logs(const std::vector<double>& base, const std::vector<double>& later);

// shift_of_logs of the counts above 0 of two groups. Sorts both groups' counts.
Estimate compare_groups(Counts& base, Counts& later);

// Whether a series of values above 0 (counts or ratios, in the order they were measured)
// moved: the last third against the first, as shift_of_logs compares their logarithms; none
// from fewer than 12 values. The ratio and its interval are worked out only where p < 0.05,
// which is all a finding needs.
template <class T>
std::optional<Estimate> thirds_compared(std::span<const T> values);

// The centre of a few values, each one unit's figure (a session's, as a logarithm), where the
// units vary independently: the Hodges-Lehmann estimate of one sample, the median of the
// n (n + 1) / 2 Walsh averages (v_i + v_j) / 2 for i <= j, exp of it as the ratio; its 95%
// interval [exp W(C), exp W(N + 1 - C)] and the two-sided p of Wilcoxon's signed-rank test of
// the centre 0, from one distribution, so that p < 0.05 exactly when the interval leaves out 1.
// T, the rank sum of the positive values, is exact by counting the 2^n signs up to
// exact_signed_ranks values and normal beyond (with the continuity correction); C is the largest
// rank with P(T <= C - 1) <= 0.025, none below 6 values, where even all signs alike have
// P = 2^-n > 0.025. A value of exactly 0 counts against a difference either way. The values
// need not be sorted.
constexpr std::size_t exact_signed_ranks = 400;
constexpr std::size_t least_signed_ranks = 6;
Estimate walsh_estimate(const std::vector<double>& logs);
// P(T <= t) for the signed-rank sum of n values when their signs are fair coins.
double signed_rank_cdf(std::uint64_t n, std::uint64_t t);

// Whether an estimate shows a difference of more than `threshold` (a fraction): its interval
// leaves out 1 and its ratio lies beyond 1 +- threshold.
Finding finding(const Estimate& e, double threshold);

}  // namespace summary
