// SPDX-License-Identifier: MIT
#include "summary/flip_test.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace summary {

namespace {

constexpr double level = 0.05;

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// The windows of a series of `rounds`: one for each of its first rounds that a whole window can
// start at, or one of all rounds when they are fewer than a window, less the last where that
// leaves an even number, so that the median is one window's value.
std::size_t window_count(std::size_t rounds) {
  const std::size_t windows = rounds < flip_window ? 1 : rounds - flip_window + 1;
  return windows % 2 ? windows : windows - 1;
}

// The window from round `start`: the later program's fastest run less the base's, as logarithms.
double window_value(std::span<const double> base, std::span<const double> later, double shift,
                    const std::uint64_t* swapped, std::size_t start, std::size_t width) {
  double base_low = std::numeric_limits<double>::infinity(), later_low = base_low;
  for (std::size_t k = start; k < start + width; ++k) {
    const bool swap = swapped[k / 64] >> (k % 64) & 1;
    const double x = base[k], y = later[k] - shift;
    base_low = std::min(base_low, swap ? y : x);
    later_low = std::min(later_low, swap ? x : y);
  }
  return later_low - base_low;
}

// The least of `width` values from `start`; a width known when compiling unrolls.
template <std::size_t fixed = 0>
double lowest(std::span<const double> values, std::size_t start, std::size_t width = fixed) {
  double low = values[start];
  for (std::size_t j = 1; j < width; ++j) low = std::min(low, values[start + j]);
  return low;
}

// The swaps a test tries, and how many of them the statistic meets or exceeds in size.
class Flips {
 public:
  Flips(std::span<const double> base, std::span<const double> later,
        FlipWay way = FlipWay::chosen)
      : base_(base),
        later_(later),
        words_((base.size() + 63) / 64),
        exact_(base.size() <= exact_flip_rounds && way != FlipWay::normal),
        normal_(way == FlipWay::chosen ? base.size() > monte_carlo_flip_rounds
                                       : way == FlipWay::normal),
        count_(exact_ ? std::uint64_t{1} << base.size() : monte_carlo_flips),
        swapped_(words_, 0),
        tie_share_(tie_share(base, later)) {}

  double p(double shift) { return normal_ ? normal_p(shift) : p_of(tally(shift, false)); }
  bool accepts(double shift) {
    return (normal_ ? normal_p(shift) : p_of(tally(shift, true))) >= level;
  }

 private:
  // p from the distribution of the windows beyond the observed statistic's size over all swaps:
  // the median of the odd number of windows lies at or beyond +size when half of them or more do.
  // Each window's 8 swaps of its 3 rounds are equally likely; a window shares rounds with the
  // next two only, so the count of windows beyond is a sum of 2-dependent indicators whose mean
  // and variance follow exactly from them, and its upper tail is read from the normal
  // distribution of that mean and variance, with the continuity correction. By symmetry (the
  // swap of every round negates every window) the lower tail is as likely, and the two cannot
  // both hold.
  double normal_p(double shift) {
    const std::size_t windows = window_count(base_.size()), half = windows / 2 + 1;
    static_assert(flip_window == 3, "a window's 8 swaps are listed for 3 rounds");
    // The observed statistic as window_statistic gives it, in a loop without swaps to test.
    for (std::size_t k = 0; k < base_.size(); ++k) later_slot_[k] = later_[k] - shift;
    values_.resize(windows);
    for (std::size_t i = 0; i < windows; ++i)
      values_[i] = lowest<3>(later_slot_, i) - lowest<3>(base_, i);
    const auto mid = values_.begin() + static_cast<std::ptrdiff_t>(windows / 2);
    std::nth_element(values_.begin(), mid, values_.end());
    const double size = std::fabs(*mid);
    at_least_.resize(windows), beyond_.resize(windows);
    for (std::size_t i = 0; i < windows; ++i) {
      // a round's run in the base's place and in the later's, unswapped (0) and swapped (1)
      double in_base[3][2], in_later[3][2];
      for (std::size_t j = 0; j < 3; ++j) {
        const double x = base_[i + j], y = later_slot_[i + j];
        in_base[j][0] = in_later[j][1] = x;
        in_base[j][1] = in_later[j][0] = y;
      }
      double base_two[4], later_two[4];  // the first two rounds' least, per swap of the two
      for (unsigned c = 0; c < 4; ++c) {
        base_two[c] = std::min(in_base[0][c & 1], in_base[1][c >> 1]);
        later_two[c] = std::min(in_later[0][c & 1], in_later[1][c >> 1]);
      }
      unsigned at_least = 0, beyond = 0;
      for (unsigned pattern = 0; pattern < 8; ++pattern) {
        const double value = std::min(later_two[pattern & 3], in_later[2][pattern >> 2]) -
                             std::min(base_two[pattern & 3], in_base[2][pattern >> 2]);
        at_least |= unsigned{value >= size} << pattern;
        beyond |= unsigned{value > size} << pattern;
      }
      at_least_[i] = static_cast<std::uint8_t>(at_least), beyond_[i] = static_cast<std::uint8_t>(beyond);
    }
    const double as_far_or_farther = size == 0 ? 1 : 2 * upper_tail(at_least_, half);
    const double farther = 2 * upper_tail(beyond_, half);
    return std::min(1.0, farther + tie_share_ * (as_far_or_farther - farther));
  }

  // How many of the swaps of the rounds two windows span hold both: of 16 for windows one round
  // apart, of 32 for two apart, window i holding under the swaps of its rounds set in holds[i].
  struct Joint {
    std::vector<std::uint8_t> next, after;  // [holds[i] * 256 + holds[i + 1 or 2]]
    std::uint8_t swaps[256];                // how many of a window's 8 swaps hold
    Joint() : next(65536), after(65536) {
      for (unsigned a = 0; a < 256; ++a) {
        swaps[a] = static_cast<std::uint8_t>(std::popcount(a));
        for (unsigned b = 0; b < 256; ++b) {
          unsigned one = 0, two = 0;
          for (unsigned c = 0; c < 16; ++c) one += a >> (c & 7) & b >> (c >> 1) & 1;
          for (unsigned c = 0; c < 32; ++c) two += a >> (c & 7) & b >> (c >> 2) & 1;
          next[a * 256 + b] = static_cast<std::uint8_t>(one);
          after[a * 256 + b] = static_cast<std::uint8_t>(two);
        }
      }
    }
  };

  // P(at least `half` windows hold) by the normal distribution of the count's exact mean and
  // variance, with the continuity correction.
  static double upper_tail(const std::vector<std::uint8_t>& holds, std::size_t half) {
    static const Joint joint;
    double mean = 0, variance = 0;
    const std::size_t n = holds.size();
    for (std::size_t i = 0; i < n; ++i) {
      const double q = joint.swaps[holds[i]] / 8.0;
      mean += q, variance += q * (1 - q);
      if (i + 1 < n)
        variance += 2 * (joint.next[holds[i] * 256u + holds[i + 1]] / 16.0 -
                         q * joint.swaps[holds[i + 1]] / 8.0);
      if (i + 2 < n)
        variance += 2 * (joint.after[holds[i] * 256u + holds[i + 2]] / 32.0 -
                         q * joint.swaps[holds[i + 2]] / 8.0);
    }
    const double gap = static_cast<double>(half) - 0.5 - mean;
    if (!(variance > 0)) return gap < 0 ? 1 : 0;
    return 0.5 * std::erfc(gap / std::sqrt(2 * variance));
  }

  // How many swaps give a statistic farther from 0 than the observed one, and how many give one
  // as far, the observed counted among these (in the exact case, as the swap of no round).
  struct Tally {
    std::uint64_t farther = 0, as_far = 0;
  };

  // p with the observed statistic's place among those as far drawn by tie_share_: the count of
  // swaps at or beyond it, over all the statistics, so that p is uniform when nothing differs
  // however often the statistic ties, as a median of differences of the same runs often does.
  double p_of(Tally t) const {
    const auto beyond = static_cast<double>(
        t.farther + 1 +
        static_cast<std::uint64_t>(tie_share_ * static_cast<double>(t.as_far + !exact_)));
    return beyond / static_cast<double>(count_ + !exact_);
  }

  // The tally of every swap; with `decide`, only until it is known whether p reaches the level,
  // which is all that accepts() asks.
  Tally tally(double shift, bool decide) {
    std::fill(swapped_.begin(), swapped_.end(), 0);
    const double observed =
        std::fabs(window_statistic(base_, later_, shift, swapped_.data(), values_));
    std::uint64_t state = flip_seed;
    Tally t;
    for (std::uint64_t f = 0; f < count_; ++f) {
      if (exact_) {
        swapped_[0] = f;
      } else {
        for (std::uint64_t& word : swapped_) word = splitmix(state);
      }
      const int reached = reaches(shift, observed);
      t.farther += reached > 0, t.as_far += reached == 0;
      if (!decide) continue;
      const std::uint64_t left = count_ - f - 1;
      if (p_of(t) >= level || p_of({t.farther + left, t.as_far}) < level) break;
    }
    return t;
  }

  // Where the statistic under swapped_ lies against `size`: 1 farther from 0, 0 as far, -1
  // nearer. The median of the odd number of windows lies at or beyond +size when half of them or
  // more do, and beyond it when half of them or more lie beyond.
  int reaches(double shift, double size) {
    const std::size_t rounds = base_.size(), windows = window_count(rounds), half = windows / 2 + 1;
    const std::size_t width = std::min(flip_window, rounds);
    std::size_t up = 0, down = 0, above = 0, below = 0;
    for (std::size_t k = 0; k < windows + width - 1; ++k) {
      const bool swap = swapped_[k / 64] >> (k % 64) & 1;
      const double x = base_[k], y = later_[k] - shift;
      base_slot_[k] = swap ? y : x;
      later_slot_[k] = swap ? x : y;
      if (k + 1 < width) continue;
      const std::size_t start = k + 1 - width;
      const double value = width == flip_window ? lowest<flip_window>(later_slot_, start) -
                                                      lowest<flip_window>(base_slot_, start)
                                                : lowest(later_slot_, start, width) -
                                                      lowest(base_slot_, start, width);
      up += value >= size, down += value <= -size;
      above += value > size, below += value < -size;
      if (above >= half || below >= half) return 1;
      const std::size_t left = windows - start - 1;
      if (up + left < half && down + left < half) return -1;
    }
    return up >= half || down >= half ? 0 : -1;
  }

  std::span<const double> base_, later_;
  std::size_t words_;
  bool exact_, normal_;
  std::uint64_t count_;
  std::vector<std::uint64_t> swapped_;
  double tie_share_;
  std::vector<std::uint8_t> at_least_, beyond_;
  std::vector<double> values_, base_slot_ = std::vector<double>(base_.size()),
                               later_slot_ = std::vector<double>(base_.size());
};

// The far edge, in `direction`, of the shifts the test accepts: from `accepted`, out in doubling
// steps until one is rejected, or until a step would pass `rejected`, a shift known to be, then
// halving the gap to 1e-4. The edge is the gap's outer end, the rejected shift, so that the
// interval holds every shift the test accepts up to it: its inner end would leave out the truth
// whenever that lies in the gap, 0.5% of the time at 150 rounds. But never `rejected` as given:
// the 1 that p < 0.05 rejects stays out. None when nothing within a factor of e^2 is rejected, as
// too few rounds may allow. The first step is 0.002 up to 200 rounds and shrinks as the interval
// does, with the root of the rounds, so that a long series' narrow interval takes a step or two.
std::optional<double> edge(Flips& flips, double accepted, double direction,
                           std::optional<double> rejected, std::size_t rounds) {
  constexpr double tolerance = 1e-4, farthest = 2;
  const std::optional<double> given = rejected;
  const double first_step = 2e-3 * std::sqrt(200 / std::max(200.0, static_cast<double>(rounds)));
  for (double step = first_step;; step *= 2) {
    const double next = accepted + direction * step;
    if (rejected && (next - *rejected) * direction >= 0) break;
    if (std::fabs(next) > farthest) return std::nullopt;
    if (!flips.accepts(next)) {
      rejected = next;
      break;
    }
    accepted = next;
  }
  while (std::fabs(*rejected - accepted) > tolerance) {
    const double mid = accepted / 2 + *rejected / 2;
    if (mid == accepted || mid == *rejected) break;
    (flips.accepts(mid) ? accepted : *rejected) = mid;
  }
  return rejected == given ? accepted : *rejected;
}

}  // namespace

double tie_share(std::span<const double> base, std::span<const double> later) {
  std::uint64_t state = flip_seed;
  for (std::span<const double> logs : {base, later})
    for (double x : logs) state ^= splitmix(state) + std::bit_cast<std::uint64_t>(x);
  return static_cast<double>(splitmix(state) >> 11) * 0x1p-53;
}

double window_statistic(std::span<const double> base, std::span<const double> later, double shift,
                        const std::uint64_t* swapped, std::vector<double>& values) {
  const std::size_t width = std::min(flip_window, base.size());
  values.resize(window_count(base.size()));
  for (std::size_t start = 0; start < values.size(); ++start)
    values[start] = window_value(base, later, shift, swapped, start, width);
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

double flip_p(std::span<const double> base, std::span<const double> later, double shift,
              FlipWay way) {
  if (base.empty()) return std::numeric_limits<double>::quiet_NaN();
  Flips flips(base, later, way);
  return flips.p(shift);
}

Estimate flip_test(std::span<const double> base, std::span<const double> later, FlipWay way) {
  Estimate e{base.size(), later.size(), {}, {}, {}, std::numeric_limits<double>::quiet_NaN()};
  if (base.empty()) return e;
  const std::vector<std::uint64_t> none((base.size() + 63) / 64, 0);
  std::vector<double> values;
  const double estimate = window_statistic(base, later, 0, none.data(), values);
  Flips flips(base, later, way);
  e.ratio = std::exp(estimate);
  e.p = flips.p(0);

  // 0 lies on one side of the estimate: that side's edge lies between them where p < 0.05, and
  // beyond 0 otherwise, so that the interval leaves out 1 exactly when p < 0.05.
  const auto side = [&](double direction) {
    const bool zero_here = (0 - estimate) * direction > 0;
    if (zero_here && e.p < level) return edge(flips, estimate, direction, 0.0, base.size());
    return edge(flips, zero_here ? 0.0 : estimate, direction, std::nullopt, base.size());
  };
  const std::optional<double> low = side(-1), high = low ? side(+1) : std::nullopt;
  if (low && high) e.low = std::exp(*low), e.high = std::exp(*high);
  return e;
}

}  // namespace summary
