// SPDX-License-Identifier: MIT
#include "summary/statistics.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <utility>

namespace summary {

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

// The p-th quantile of counts as numpy interpolates it by default, x(h) + (h - floor h)
// (x(h + 1) - x(h)) for h = (n - 1) p, as a distance above min; reorders the counts.
template <class T>
double quantile(std::span<T> counts, double p, std::int64_t min) {
  const double h = static_cast<double>(counts.size() - 1) * p;
  const auto i = static_cast<std::size_t>(h);
  const auto at = [&](std::size_t k) { return counts.begin() + static_cast<std::ptrdiff_t>(k); };
  std::nth_element(counts.begin(), at(i), counts.end());
  const double below = static_cast<double>(distance(min, counts[i]));
  if (i + 1 == counts.size()) return below;
  const double above =
      static_cast<double>(distance(min, *std::min_element(at(i + 1), counts.end())));
  return below + (h - static_cast<double>(i)) * (above - below);
}

template <class T>
Summary summarise_span(std::span<T> counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  Summary s{counts.size(), *low, *high, 0, false, 0.0, 0.0, 0.0, 0, 0, *low, *high};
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
  s.q1 = quantile(counts, 0.25, s.min);
  s.q3 = quantile(counts, 0.75, s.min);
  // The far outliers, and the range of the rest, as distances above min.
  const auto [lowest, highest] = far_fences(s.q1, s.q3);
  bool inside = false;
  for (const T count : counts) {
    const double offset = static_cast<double>(distance(s.min, count));
    if (offset < lowest) {
      ++s.below;
    } else if (offset > highest) {
      ++s.above;
    } else if (!inside) {
      s.low = s.high = count;
      inside = true;
    } else {
      s.low = std::min<std::int64_t>(s.low, count);
      s.high = std::max<std::int64_t>(s.high, count);
    }
  }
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

  // The k-th smallest (from 1): narrow an interval (low, high] that holds it until few
  // differences lie inside, then select among those: each step counts the differences at or
  // below a guess interpolated from the counts at the bounds, or at the midpoint when guessing
  // did not halve them. A step that finds the k-th at or below the guess moves high onto the
  // greatest difference there. No halving splits a block of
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
    bool halve = false;
    while (within - below > few) {
      const std::uint64_t inside_before = within - below;
      // A guess of where the k-th lies, from the ranks at the two bounds, aimed a little to the
      // side that is farther from it, so that the bound on that side closes in; the midpoint
      // when the last guess did not halve the differences inside.
      const double aim =
          static_cast<double>(k) + static_cast<double>(few) / 4 * (k - below > within - k ? -1 : 1);
      const double fraction =
          (aim - static_cast<double>(below)) / static_cast<double>(inside_before);
      double middle =
          halve ? low + (high - low) / 2 : low + (high - low) * std::clamp(fraction, 0.0, 1.0);
      if (middle <= low || middle >= high) middle = low + (high - low) / 2;
      if (middle <= low || middle >= high) return high;  // adjacent doubles: all equal high
      const auto [at_most_middle, greatest] = count(middle, false);
      if (at_most_middle < k) {
        low = middle, below = at_most_middle;
      } else {
        high = greatest, within = at_most_middle;
      }
      halve = 2 * (within - below) > inside_before;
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

// P(U <= u) for every u from 0 to n m, exactly: the last of the n + m runs in order is a later
// one with probability m / (n + m), and then it stands above all n base runs, so
// P_{n,m}(U = u) = m / (n + m) P_{n,m-1}(U = u - n) + n / (n + m) P_{n-1,m}(U = u).
// Kept per size, as the thirds of many series of one length share it: in a deque, whose
// elements stay where they are as it grows, and one per thread, for the simulations that run
// sessions in threads.
const std::vector<double>& exact_rank_count_cdf(std::size_t n, std::size_t m) {
  thread_local std::deque<std::pair<std::pair<std::size_t, std::size_t>, std::vector<double>>>
      known;
  for (const auto& [size, cdf] : known)
    if (size == std::pair(n, m)) return cdf;
  // row[a]: P_{a,b} for the number of later runs b reached so far; P_{a,0} is U = 0.
  std::vector<std::vector<double>> row(n + 1, std::vector<double>{1.0});
  for (std::size_t b = 1; b <= m; ++b) {
    for (std::size_t a = 1; a <= n; ++a) {  // row[a] holds P_{a,b-1}, row[a - 1] P_{a-1,b}
      std::vector<double> next(a * b + 1, 0.0);
      const double last_is_later = static_cast<double>(b) / static_cast<double>(a + b);
      for (std::size_t u = 0; u < row[a].size(); ++u) next[u + a] += last_is_later * row[a][u];
      for (std::size_t u = 0; u < row[a - 1].size(); ++u)
        next[u] += (1 - last_is_later) * row[a - 1][u];
      row[a].swap(next);
    }
  }
  std::vector<double> cdf = std::move(row[n]);
  for (std::size_t u = 1; u < cdf.size(); ++u) cdf[u] += cdf[u - 1];
  known.emplace_back(std::pair(n, m), std::move(cdf));
  return known.back().second;
}

// The logarithms of sorted counts.
template <class T>
std::vector<double> logarithms(std::span<T> counts) {
  std::vector<double> logs(counts.size());
  std::transform(counts.begin(), counts.end(), logs.begin(),
                 [](T count) { return std::log(static_cast<double>(count)); });
  return logs;
}

// The counts above 0 of sorted counts.
template <class T>
std::span<T> positive(std::span<T> sorted) {
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), T{0});
  return {first, sorted.end()};
}

// The two-sided p of the Mann-Whitney test of a later group against a base, both sorted
// ascending, counted on the values themselves: p = min(1, 2 P(U <= s)), s the fewer of the
// pairs with the later value at or below the base value and of those at or above it. Counts
// stay integers here, so that counts beyond 2^53, which their logarithms cannot tell apart,
// are still ranked as the numbers they are.
template <class A, class B>
double rank_count_p(std::span<A> base, std::span<B> later) {
  const std::size_t n = base.size();
  std::uint64_t below = 0, equal = 0;
  for (std::size_t i = 0, k = 0; const auto y : later) {
    while (i < n && base[i] < y) ++i;  // base[i] >= y from here on
    k = std::max(k, i);
    while (k < n && base[k] == y) ++k;
    below += n - k, equal += k - i;  // the differences y - x below 0, and at 0
  }
  const std::uint64_t pairs = std::uint64_t{n} * later.size();
  const std::uint64_t at_most_0 = below + equal, at_least_0 = pairs - below;
  return std::min(1.0, 2 * rank_count_cdf(n, later.size(), std::min(at_most_0, at_least_0)));
}

}  // namespace

Summary summarise(Counts& counts) {
  return counts.visit([](auto span) { return summarise_span(span); });
}

std::vector<Bin> histogram(Counts& counts, const Summary& s) {
  const std::uint64_t range = distance(s.low, s.high);
  const std::size_t bins = range < 10 ? static_cast<std::size_t>(range) + 1 : 10;
  // Bin i holds the offsets from low in [first[i], first[i + 1]); range * i / 10 is computed
  // in two parts so that it cannot overflow.
  std::vector<std::uint64_t> first(bins);
  for (std::size_t i = 0; i < bins; ++i)
    first[i] = range < 10 ? i : range / 10 * i + range % 10 * i / 10;
  const auto value = [&](std::uint64_t offset) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(s.low) + offset);
  };
  std::vector<Bin> result;
  if (s.below) result.push_back({s.min, s.min, s.below, true});
  const std::size_t closed = result.size();
  for (std::size_t i = 0; i < bins; ++i)
    result.push_back({value(first[i]), value(i + 1 < bins ? first[i + 1] - 1 : range), 0, false});
  if (s.above) result.push_back({s.max, s.max, s.above, true});
  counts.visit([&](auto span) {
    for (const std::int64_t count : span) {
      if (count < s.low) {
        result.front().low = std::max(result.front().low, count);  // the nearest outlier
      } else if (count > s.high) {
        result.back().low = std::min(result.back().low, count);
      } else {
        ++result[closed + static_cast<std::size_t>(
                              std::upper_bound(first.begin(), first.end(), distance(s.low, count)) -
                              first.begin() - 1)]
              .runs;
      }
    }
  });
  if (s.below) std::swap(result.front().low, result.front().high);  // from min to the nearest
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
  // The last word is binomial_half_cdf's, which the sign test's p comes from too.
  while (k > 1 && binomial_half_cdf(n, k - 1) > 0.025) --k;
  while (binomial_half_cdf(n, k) <= 0.025) ++k;
  return k;
}

Estimate paired_ratio(std::vector<double>& ratios, std::optional<Signs> signs) {
  const std::size_t n = ratios.size();
  Estimate e{n, n, {}, {}, {}, std::numeric_limits<double>::quiet_NaN()};
  if (n == 0) return e;
  if (!signs) {
    signs.emplace();
    for (const double r : ratios) signs->below += r < 1, signs->above += r > 1;
  }
  const std::uint64_t at_most_1 = n - signs->above, at_least_1 = n - signs->below;
  e.p = std::min(1.0, 2 * binomial_half_cdf(n, std::min(at_most_1, at_least_1)));
  const double upper = select(ratios, n / 2);
  e.ratio = n % 2 ? upper : (select(ratios, n / 2 - 1) + upper) / 2;
  if (const auto k = static_cast<std::size_t>(interval_rank(n))) {
    e.low = select(ratios, k - 1);
    e.high = select(ratios, n - k);
  }
  return e;
}

double rank_count_cdf(std::uint64_t n, std::uint64_t m, std::uint64_t u) {
  if (n <= exact_group_size && m <= exact_group_size) {
    const std::vector<double>& cdf =
        exact_rank_count_cdf(static_cast<std::size_t>(n), static_cast<std::size_t>(m));
    return u < cdf.size() ? cdf[static_cast<std::size_t>(u)] : 1.0;
  }
  const double pairs = static_cast<double>(n) * static_cast<double>(m);
  const double sd = std::sqrt(pairs * static_cast<double>(n + m + 1) / 12);
  return 0.5 * std::erfc(-(static_cast<double>(u) + 0.5 - pairs / 2) / (sd * std::numbers::sqrt2));
}

std::uint64_t rank_count_rank(std::uint64_t n, std::uint64_t m) {
  // The normal distribution's 2.5% point, then the distribution itself has the last word.
  const double pairs = static_cast<double>(n) * static_cast<double>(m);
  const double sd = std::sqrt(pairs * static_cast<double>(n + m + 1) / 12);
  std::uint64_t c = static_cast<std::uint64_t>(std::max(0.0, pairs / 2 - 1.96 * sd));
  while (c > 0 && rank_count_cdf(n, m, c - 1) >= 0.025) --c;
  while (rank_count_cdf(n, m, c) < 0.025) ++c;
  return c;
}

Estimate shift_of_logs(const std::vector<double>& base, const std::vector<double>& later) {
  Estimate e{base.size(), later.size(), {}, {}, {}, std::numeric_limits<double>::quiet_NaN()};
  if (base.empty() || later.empty()) return e;
  const std::uint64_t n = base.size(), m = later.size(), pairs = n * m;
  const Differences differences(base, later);
  const std::uint64_t at_most_0 = differences.at_most(0);
  const std::uint64_t at_least_0 = pairs - differences.count(0, true).first;
  e.p = std::min(1.0, 2 * rank_count_cdf(n, m, std::min(at_most_0, at_least_0)));
  e.ratio = std::exp(differences.median());
  if (const std::uint64_t c = rank_count_rank(n, m)) {
    e.low = std::exp(differences.kth(c));
    e.high = std::exp(differences.kth(pairs + 1 - c));
  }
  return e;
}

Estimate compare_groups(Counts& base, Counts& later) {
  return base.visit([&](auto base_counts) {
    return later.visit([&](auto later_counts) {
      std::sort(base_counts.begin(), base_counts.end());
      std::sort(later_counts.begin(), later_counts.end());
      const auto base_kept = positive(base_counts);
      const auto later_kept = positive(later_counts);
      Estimate e = shift_of_logs(logarithms(base_kept), logarithms(later_kept));
      if (!base_kept.empty() && !later_kept.empty())
        e.p = rank_count_p(base_kept, later_kept);
      return e;
    });
  });
}

namespace {

// P(T <= t) for every t from 0 to n (n + 1) / 2: each rank k enters the sum with chance 1/2.
// Kept per size, one table a thread, as exact_rank_count_cdf keeps its own.
const std::vector<double>& exact_signed_rank_cdf(std::size_t n) {
  thread_local std::deque<std::pair<std::size_t, std::vector<double>>> known;
  for (const auto& [size, cdf] : known)
    if (size == n) return cdf;
  std::vector<double> share{1.0};  // P(T = t) over the ranks added so far
  for (std::size_t k = 1; k <= n; ++k) {
    std::vector<double> next(share.size() + k, 0.0);
    for (std::size_t t = 0; t < share.size(); ++t) {
      next[t] += share[t] / 2;
      next[t + k] += share[t] / 2;
    }
    share.swap(next);
  }
  for (std::size_t t = 1; t < share.size(); ++t) share[t] += share[t - 1];
  known.emplace_back(n, std::move(share));
  return known.back().second;
}

}  // namespace

double signed_rank_cdf(std::uint64_t n, std::uint64_t t) {
  const std::uint64_t most = n * (n + 1) / 2;
  if (t >= most) return 1.0;
  if (n <= exact_signed_ranks)
    return exact_signed_rank_cdf(static_cast<std::size_t>(n))[static_cast<std::size_t>(t)];
  const double mean = static_cast<double>(most) / 2;
  const double sd = std::sqrt(static_cast<double>(n) * static_cast<double>(n + 1) *
                              static_cast<double>(2 * n + 1) / 24);
  return 0.5 * std::erfc(-(static_cast<double>(t) + 0.5 - mean) / (sd * std::numbers::sqrt2));
}

Estimate walsh_estimate(const std::vector<double>& logs) {
  const std::uint64_t n = logs.size();
  Estimate e{n, n, {}, {}, {}, std::numeric_limits<double>::quiet_NaN()};
  if (n == 0) return e;
  std::vector<double> walsh;
  walsh.reserve(static_cast<std::size_t>(n * (n + 1) / 2));
  for (std::size_t i = 0; i < logs.size(); ++i)
    for (std::size_t j = i; j < logs.size(); ++j) walsh.push_back(logs[i] / 2 + logs[j] / 2);
  std::sort(walsh.begin(), walsh.end());
  const std::size_t pairs = walsh.size();
  // The signed-rank sum counts the Walsh averages above 0 (Tukey's identity): the averages at
  // or below 0 and at or above 0, a 0 on both sides.
  const auto below = static_cast<std::uint64_t>(
      std::lower_bound(walsh.begin(), walsh.end(), 0.0) - walsh.begin());
  const auto at_most = static_cast<std::uint64_t>(
      std::upper_bound(walsh.begin(), walsh.end(), 0.0) - walsh.begin());
  e.p = std::min(1.0, 2 * signed_rank_cdf(n, std::min(at_most, pairs - below)));
  e.ratio = std::exp(pairs % 2 ? walsh[pairs / 2] : walsh[pairs / 2 - 1] / 2 + walsh[pairs / 2] / 2);
  if (n < least_signed_ranks) return e;
  std::uint64_t c = 0;  // the largest C with P(T <= C - 1) <= 0.025
  while (signed_rank_cdf(n, c) <= 0.025) ++c;
  if (c == 0) return e;
  e.low = std::exp(walsh[static_cast<std::size_t>(c - 1)]);
  e.high = std::exp(walsh[pairs - static_cast<std::size_t>(c)]);
  return e;
}

template <class T>
std::optional<Estimate> thirds_compared(std::span<const T> values) {
  const std::size_t third = values.size() / 3;
  if (third < 4) return std::nullopt;  // the exact test shows nothing below 4 against 4
  std::vector<T> first(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(third));
  std::vector<T> last(values.end() - static_cast<std::ptrdiff_t>(third), values.end());
  std::sort(first.begin(), first.end());
  std::sort(last.begin(), last.end());
  // The test first, on the values themselves: the ratio and its interval are worked out only
  // when it shows a change, and the p stays the values' own.
  const double p = rank_count_p(std::span<const T>(first), std::span<const T>(last));
  if (p >= 0.05) return Estimate{third, third, {}, {}, {}, p};
  const auto logs = [](const std::vector<T>& sorted) {
    std::vector<double> out(sorted.size());
    std::transform(sorted.begin(), sorted.end(), out.begin(),
                   [](T v) { return std::log(static_cast<double>(v)); });
    return out;
  };
  Estimate e = shift_of_logs(logs(first), logs(last));
  e.p = p;
  return e;
}

template std::optional<Estimate> thirds_compared(std::span<const std::int32_t>);
template std::optional<Estimate> thirds_compared(std::span<const std::int64_t>);
template std::optional<Estimate> thirds_compared(std::span<const double>);

Finding finding(const Estimate& e, double threshold) {
  if (!e.ratio || !e.low || (*e.low <= 1 && *e.high >= 1)) return Finding::none;
  // The edges 1 - threshold and 1 + threshold, each rounded once, and a ratio read a little
  // towards 1: the rounding of a ratio worked out through logarithms never puts one that is
  // exactly at an edge, such as 99 against 100 at 1%, beyond it.
  const double toward_1 = *e.ratio + (1 - *e.ratio) * 1e-13;
  if (toward_1 >= 1 - threshold && toward_1 <= 1 + threshold) return Finding::within;
  return *e.ratio > 1 ? Finding::higher : Finding::lower;
}

double quantile_of(std::vector<double>& values, double p) {
  const double h = static_cast<double>(values.size() - 1) * p;
  const auto i = static_cast<std::size_t>(h);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(i);
  std::nth_element(values.begin(), at, values.end());
  if (i + 1 == values.size()) return *at;
  return *at + (h - static_cast<double>(i)) * (*std::min_element(at + 1, values.end()) - *at);
}

double median_of(std::vector<double>& values) {
  const std::size_t middle = values.size() / 2;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(middle);
  std::nth_element(values.begin(), at, values.end());
  if (values.size() % 2) return *at;
  return (*std::max_element(values.begin(), at) + *at) / 2;
}

}  // namespace summary
