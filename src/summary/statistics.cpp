// SPDX-License-Identifier: MIT
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

void Counts::push_back(std::int64_t count) {
  const bool fits = count >= std::numeric_limits<std::int32_t>::min() &&
                    count <= std::numeric_limits<std::int32_t>::max();
  if (wide_.empty() && fits) {
    narrow_.push_back(static_cast<std::int32_t>(count));
    return;
  }
  if (wide_.empty()) {  // the first count beyond 32 bits: widen them all, once
    wide_.assign(narrow_.begin(), narrow_.end());
    narrow_ = {};
  }
  wide_.push_back(count);
}

namespace {

template <class T>
Summary summarise_span(std::span<T> counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  Summary s{counts.size(), *low, *high, 0, false, 0.0};
  const std::size_t middle = counts.size() / 2;
  const auto at = [&](std::size_t i) { return counts.begin() + static_cast<std::ptrdiff_t>(i); };
  std::nth_element(counts.begin(), at(middle), counts.end());
  const std::int64_t upper = counts[middle];
  if (counts.size() % 2) {
    s.median_floor = upper;
  } else {
    const std::int64_t lower = *std::max_element(counts.begin(), at(middle));
    // lower + (upper - lower) / 2, exact over the whole signed range.
    const std::uint64_t gap = distance(lower, upper);
    s.median_floor = static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) + gap / 2);
    s.median_half = gap % 2;
  }
  s.median = static_cast<double>(s.median_floor) + (s.median_half ? 0.5 : 0.0);
  return s;
}

// The i-th smallest value (from 0); reorders the values.
double select(std::vector<double>& values, std::size_t i) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
  return values[i];
}

// log(C(n, k) / 2^n) for k <= n / 2, as the sum of log((n - k + i) / 4i) for i = 1..k less
// (n - 2k) ln 2, with compensated addition: subtracting n ln 2 from log C(n, k) directly
// would lose the digits that a p-value of a million runs needs.
double log_binomial_half_pmf(std::uint64_t n, std::uint64_t k) {
  double sum = 0, compensation = 0;
  for (std::uint64_t i = 1; i <= k; ++i) {
    const double term = std::log(static_cast<double>(n - k + i) / (4.0 * static_cast<double>(i)));
    const double next = sum + term;  // Neumaier's summation
    compensation += std::abs(sum) >= std::abs(term) ? (sum - next) + term : (term - next) + sum;
    sum = next;
  }
  return sum + compensation - static_cast<double>(n - 2 * k) * std::numbers::ln2;
}

// The n m differences later[j] - base[i] of two samples sorted ascending, without forming
// them: a difference falls as i rises and grows with j, so one pass of two pointers over the
// samples finds, per j, the first i at which it is at most t.
class Differences {
 public:
  Differences(const std::vector<double>& base, const std::vector<double>& later)
      : base_(base), later_(later) {}

  std::uint64_t at_most(double t) const { return count(t, false).first; }

  // How many differences are at most t (or below t, with `strictly`), and the greatest of
  // them (-infinity when there is none). Every count of those at most t is kept, so that the
  // next search starts from the closest bounds already known.
  std::pair<std::uint64_t, double> count(double t, bool strictly) const {
    std::uint64_t counted = 0;
    double greatest = -std::numeric_limits<double>::infinity();
    std::size_t i = 0;
    for (const double y : later_) {
      while (i < base_.size() && (strictly ? y - base_[i] >= t : y - base_[i] > t)) ++i;
      counted += base_.size() - i;
      if (i < base_.size()) greatest = std::max(greatest, y - base_[i]);
    }
    if (!strictly) counted_.emplace_back(t, counted);
    return {counted, greatest};
  }

  // The k-th smallest (from 1): halve an interval (low, high] that holds it until few
  // differences lie inside, then select among those. A step that finds the k-th at or below
  // the midpoint moves high onto the greatest difference there. No halving splits a block of
  // equal differences, so a step that leaves most of the interval's differences inside looks
  // at high itself: when fewer than k differences lie below it, it is the k-th. Searches start
  // from the closest bounds that earlier counts give.
  double kth(std::uint64_t k) const {
    constexpr double below_all = -std::numeric_limits<double>::infinity();
    double low = std::nextafter(later_.front() - base_.back(), below_all);
    double high = later_.back() - base_.front();
    std::uint64_t below = 0,
                  within = std::uint64_t{base_.size()} * later_.size();  // at most low, high
    for (const auto& [t, at_most_t] : counted_) {  // the closest bounds of earlier searches
      if (at_most_t < k && t > low) low = t, below = at_most_t;
      if (at_most_t >= k && t < high) high = t, within = at_most_t;
    }
    const std::uint64_t few = (base_.size() + later_.size()) / 8 + 16;  // a small buffer
    while (within - below > few) {
      const std::uint64_t inside_before = within - below;
      const double middle = low + (high - low) / 2;
      if (middle <= low || middle >= high) return high;  // adjacent doubles: all equal high
      const auto [at_most_middle, greatest] = count(middle, false);
      if (at_most_middle < k) {
        low = middle, below = at_most_middle;
      } else {
        high = greatest, within = at_most_middle;
      }
      if (4 * (within - below) > 3 * inside_before) {
        const std::uint64_t under = count(high, true).first;
        if (under < k) return high;  // then some differences equal high: it is one of them
        high = std::nextafter(high, below_all), within = under;
      }
    }
    std::vector<double> inside;  // the differences in (low, high]
    std::size_t first_at_most_high = 0, first_at_most_low = 0;
    for (const double y : later_) {
      while (first_at_most_high < base_.size() && y - base_[first_at_most_high] > high)
        ++first_at_most_high;
      while (first_at_most_low < base_.size() && y - base_[first_at_most_low] > low)
        ++first_at_most_low;
      for (std::size_t i = first_at_most_high; i < first_at_most_low; ++i)
        inside.push_back(y - base_[i]);
    }
    return select(inside, static_cast<std::size_t>(k - below - 1));
  }

  // The smallest difference above t.
  double above(double t) const {
    double least = std::numeric_limits<double>::infinity();
    std::size_t i = 0;
    for (const double y : later_) {
      while (i < base_.size() && y - base_[i] > t) ++i;
      if (i > 0) least = std::min(least, y - base_[i - 1]);
    }
    return least;
  }

  // The median: the mean of the middle two for an even number of differences.
  double median() const {
    const std::uint64_t pairs = std::uint64_t{base_.size()} * later_.size();  // 32-bit size_t too
    const double lower = kth((pairs + 1) / 2);
    if (pairs % 2) return lower;
    return (lower + (at_most(lower) > pairs / 2 ? lower : above(lower))) / 2;
  }

 private:
  const std::vector<double>& base_;
  const std::vector<double>& later_;
  mutable std::vector<std::pair<double, std::uint64_t>> counted_;  // (t, differences at most t)
};

// The two-sided p of the Mann-Whitney U test of two sorted samples, with the normal
// approximation, the tie correction and the continuity correction.
template <class T, class U>
double mann_whitney_p(std::span<const T> x, std::span<const U> y) {
  const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
  // U1: over every x, the y's below it and half of those equal to it.
  double u1 = 0;
  std::size_t below = 0, not_above = 0;
  for (const T value : x) {
    while (below < y.size() && y[below] < value) ++below;
    not_above = std::max(not_above, below);
    while (not_above < y.size() && y[not_above] == value) ++not_above;
    u1 += static_cast<double>(below) + 0.5 * static_cast<double>(not_above - below);
  }
  // The sum of t^3 - t over the groups of t equal values in both samples together.
  double ties = 0;
  for (std::size_t i = 0, j = 0; i < x.size() || j < y.size();) {
    const std::int64_t value = j == y.size() || (i < x.size() && x[i] <= y[j]) ? x[i] : y[j];
    double t = 0;
    for (; i < x.size() && x[i] == value; ++i) ++t;
    for (; j < y.size() && y[j] == value; ++j) ++t;
    ties += t * t * t - t;
  }
  const double n = n1 + n2;
  const double u = std::max(u1, n1 * n2 - u1);
  const double s = std::sqrt(n1 * n2 / 12 * ((n + 1) - ties / (n * (n - 1))));
  const double z = (u - n1 * n2 / 2 - 0.5) / s;
  return std::clamp(std::erfc(z / std::numbers::sqrt2), 0.0, 1.0);
}

// The logarithms of sorted counts.
template <class T>
std::vector<double> logarithms(std::span<const T> counts) {
  std::vector<double> logs(counts.size());
  std::transform(counts.begin(), counts.end(), logs.begin(),
                 [](T count) { return std::log(static_cast<double>(count)); });
  return logs;
}

// The counts above 0 of sorted counts.
template <class T>
std::span<const T> positive(std::span<T> sorted) {
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), T{0});
  return {first, sorted.end()};
}

}  // namespace

Summary summarise(Counts& counts) {
  return counts.visit([](auto span) { return summarise_span(span); });
}

std::vector<Bin> histogram(Counts& counts, const Summary& s) {
  const std::uint64_t range = distance(s.min, s.max);
  const std::size_t bins = range < 10 ? static_cast<std::size_t>(range) + 1 : 10;
  // Bin i holds the offsets from min in [first[i], first[i + 1]); range * i / 10 is computed
  // in two parts so that it cannot overflow.
  std::vector<std::uint64_t> first(bins);
  for (std::size_t i = 0; i < bins; ++i)
    first[i] = range < 10 ? i : range / 10 * i + range % 10 * i / 10;
  std::vector<Bin> result(bins);
  const auto value = [&](std::uint64_t offset) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(s.min) + offset);
  };
  for (std::size_t i = 0; i < bins; ++i)
    result[i] = {value(first[i]), value(i + 1 < bins ? first[i + 1] - 1 : range), 0};
  counts.visit([&](auto span) {
    for (const std::int64_t count : span)
      ++result[static_cast<std::size_t>(
                   std::upper_bound(first.begin(), first.end(), distance(s.min, count)) -
                   first.begin() - 1)]
            .runs;
  });
  return result;
}

double binomial_half_cdf(std::uint64_t n, std::uint64_t k) {
  if (k >= n) return 1.0;
  if (2 * k + 1 > n) return 1.0 - binomial_half_cdf(n, n - k - 1);  // the shorter tail
  // The terms below k relative to the term at k, until they no longer count.
  double sum = 1, term = 1;
  for (std::uint64_t i = k; i > 0 && term > 1e-17 * sum; --i) {
    term *= static_cast<double>(i) / static_cast<double>(n - i + 1);
    sum += term;
  }
  return sum * std::exp(log_binomial_half_pmf(n, k));
}

std::uint64_t interval_rank(std::uint64_t n) {
  if (n < 6) return 0;  // P(B <= 0) = 2^-n is above 0.025
  // Start a little below the normal approximation's rank, then step up while the next
  // cumulative probability stays within 0.025.
  const double guess = static_cast<double>(n) / 2 - 1.96 * std::sqrt(static_cast<double>(n)) / 2;
  std::uint64_t k = static_cast<std::uint64_t>(std::max(1.0, std::floor(guess) - 3));
  while (k > 1 && binomial_half_cdf(n, k - 1) > 0.025) --k;
  double cdf = binomial_half_cdf(n, k - 1);  // P(B <= k - 1)
  double pmf = std::exp(log_binomial_half_pmf(n, k));
  while (cdf + pmf <= 0.025) {  // P(B <= k) still within: k + 1 qualifies
    cdf += pmf;
    pmf *= static_cast<double>(n - k) / static_cast<double>(k + 1);
    ++k;
  }
  return k;
}

Estimate paired_ratio(std::vector<double>& ratios) {
  const std::size_t n = ratios.size();
  Estimate e{n, {}, {}, {}, 1.0};
  if (n == 0) return e;
  const std::size_t above = static_cast<std::size_t>(
      std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 1; }));
  const std::size_t below = static_cast<std::size_t>(
      std::count_if(ratios.begin(), ratios.end(), [](double r) { return r < 1; }));
  if (above + below > 0)
    e.p = std::min(1.0, 2 * binomial_half_cdf(above + below, std::min(above, below)));
  const double upper = select(ratios, n / 2);
  e.ratio = n % 2 ? upper : (select(ratios, n / 2 - 1) + upper) / 2;
  if (const auto k = static_cast<std::size_t>(interval_rank(n))) {
    e.low = select(ratios, k - 1);
    e.high = select(ratios, n - k);
  }
  return e;
}

Estimate compare_groups(Counts& base, Counts& later) {
  return base.visit([&](auto base_counts) {
    return later.visit([&](auto later_counts) {
      std::sort(base_counts.begin(), base_counts.end());
      std::sort(later_counts.begin(), later_counts.end());
      const auto x = positive(base_counts);
      const auto y = positive(later_counts);
      Estimate e{y.size(), {}, {}, {}, std::numeric_limits<double>::quiet_NaN()};
      if (x.empty() || y.empty()) return e;
      e.p = mann_whitney_p(x, y);
      const std::vector<double> log_x = logarithms(x), log_y = logarithms(y);
      const Differences differences(log_x, log_y);
      e.ratio = std::exp(differences.median());
      const double pairs = static_cast<double>(x.size()) * static_cast<double>(y.size());
      const double c = std::floor(
          pairs / 2 -
          1.959963984540054 * std::sqrt(pairs * static_cast<double>(x.size() + y.size() + 1) / 12));
      if (c >= 1) {
        const auto rank = static_cast<std::uint64_t>(c);
        const std::uint64_t last = std::uint64_t{x.size()} * y.size() + 1 - rank;
        e.low = std::exp(differences.kth(rank));
        e.high = std::exp(differences.kth(last));
      }
      return e;
    });
  });
}
