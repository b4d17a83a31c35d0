// SPDX-License-Identifier: MIT
// The statistics of divbench-summary: per label the exact median and its neighbours, per input
// the Double/float ratio of paired runs with a distribution-free interval and a sign test, and
// between two inputs the ratio of their counts with the interval and test of Mann and Whitney.
// Everything is exact or deterministic: no resampling, no random choice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One label's counts, in input order until a statistic reorders them: 4 bytes each while every
// count fits in 32 bits, as every real pass's does, 8 bytes from the first one that does not.
class Counts {
 public:
  void push_back(std::int64_t count);
  std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
  // Calls f with the counts as a span of std::int32_t or of std::int64_t.
  template <class F>
  decltype(auto) visit(F&& f) {
    return wide_.empty() ? f(std::span<std::int32_t>(narrow_)) : f(std::span<std::int64_t>(wide_));
  }

 private:
  std::vector<std::int32_t> narrow_;
  std::vector<std::int64_t> wide_;
};

// to - from for to >= from, in unsigned arithmetic: exact over the whole signed 64-bit range.
inline std::uint64_t distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// A label's counts: min, max and the exact median, which may end in .5.
struct Summary {
  std::uint64_t runs;
  std::int64_t min, max;
  std::int64_t median_floor;  // the median, or the lower of two when it falls between integers
  bool median_half;           // the median is median_floor + 0.5
  double median;              // the median for ratios, rounded to double
};
Summary summarise(Counts& counts);  // reorders the counts; none may be empty

// Ten equal-width bins from min to max, or one per value when fewer than eleven span them.
struct Bin {
  std::int64_t low, high;  // inclusive
  std::uint64_t runs;
};
std::vector<Bin> histogram(Counts& counts, const Summary& summary);

// P(B <= k) for B ~ Binomial(n, 1/2).
double binomial_half_cdf(std::uint64_t n, std::uint64_t k);

// The rank k of a distribution-free 95% interval [x(k), x(n + 1 - k)] for the median of n
// values: the largest k >= 1 with P(B <= k - 1) <= 0.025, B ~ Binomial(n, 1/2); 0 when there
// is none, as for n < 6.
std::uint64_t interval_rank(std::uint64_t n);

// A ratio, its 95% interval (none when there are too few runs) and a two-sided p.
struct Estimate {
  std::uint64_t runs;
  std::optional<double> ratio, low, high;  // no ratio without runs
  double p;
};

// Double/float per run: the median ratio, the interval of interval_rank and the sign test
// p = min(1, 2 P(Binomial(m, 1/2) <= s)) over the m ratios other than 1, s the fewer of those
// above and below 1. Reorders the ratios.
Estimate paired_ratio(std::vector<double>& ratios);

// A later group's counts against a base group's, counts <= 0 left out: exp of the median of
// the n m differences log(later) - log(base) (the Hodges-Lehmann estimate), its interval
// [exp D(C), exp D(n m + 1 - C)] with C = floor(n m / 2 - 1.96 sqrt(n m (n + m + 1) / 12)) when
// C >= 1, and the two-sided Mann-Whitney U test with the normal approximation, the tie
// correction and the continuity correction. Sorts both groups' counts.
Estimate compare_groups(Counts& base, Counts& later);
