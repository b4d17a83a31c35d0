// SPDX-License-Identifier: MIT
// Two programs' runs paired by round, compared where divbench-run shuffled each round's order
// with its own seeded generator. If the two programs do not differ, which of them took which
// place in a round was a fair coin, whatever the machine did then; so swapping their counts
// within rounds at random gives the exact distribution of any statistic under "no difference",
// however skewed, drifting or one-sided the noise.
//
// The statistic reads the lower edge of each program's runs, which noise that only adds time
// leaves alone: over every window of flip_window consecutive rounds (an odd number of them, the
// last left out where they would be even), the logarithm of the later
// program's fastest run divided by the base's fastest, and the median of those windows. exp of it
// estimates by how much the later program's own cost, without the time the machine adds, exceeds
// the base's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "summary/statistics.h"

namespace summary {

constexpr std::size_t flip_window = 3;
// The fewest rounds the test compares: with fewer, swaps that leave most windows unswapped or
// all swapped are common enough that no ratio, however far from the estimate, is rejected.
constexpr std::size_t least_flip_rounds = 12;
// Up to exact_flip_rounds every one of the 2^rounds swaps is tried; up to
// monte_carlo_flip_rounds, monte_carlo_flips random ones from a generator of fixed seed, and the
// observed statistic is one more. p is the share of them whose statistic is as far from 0 as the
// observed one or farther, the observed one's place among those exactly as far drawn at random:
// (farther + 1 + floor(u as_far)) / all, with as_far counting the observed one and
// u = tie_share(...), so that p is uniform when nothing differs, though the statistic, a median
// of differences of the same runs, often ties. Beyond monte_carlo_flip_rounds, where swaps would
// take a second or more, the share of all swaps comes from the normal distribution of how many
// windows lie beyond the observed size (see flip_test.cpp), the ties shared out alike.
constexpr std::size_t exact_flip_rounds = 16;
constexpr std::size_t monte_carlo_flip_rounds = 2000;
constexpr std::uint64_t monte_carlo_flips = 1999;
constexpr std::uint64_t flip_seed = 0x9e3779b97f4a7c15;
// u in [0, 1), drawn from the counts themselves: the same counts, the same p.
double tie_share(std::span<const double> base, std::span<const double> later);

// The statistic on the logarithms of two programs' counts, the later's lowered by `shift`, with
// the rounds whose bit is set in `swapped` (bit k of word k / 64) exchanged. `values` is scratch.
double window_statistic(std::span<const double> base, std::span<const double> later, double shift,
                        const std::uint64_t* swapped, std::vector<double>& values);

// The test's p for "the later program's counts divided by exp(shift) are the base's", by the
// way the series' length calls for, or by the one asked (for the tests, which compare them).
enum class FlipWay { chosen, swaps, normal };
double flip_p(std::span<const double> base, std::span<const double> later, double shift,
              FlipWay way = FlipWay::chosen);

// The ratio exp(statistic), its 95% interval (the ratios whose shift the test does not reject at
// 0.05, as a hull that holds the estimate and, when p >= 0.05, 1; none where that reaches past a
// factor of e^2) and p, from the logarithms of both programs' counts, round by round. The same
// counts give the same figures, bit for bit. `way` as for flip_p: FlipWay::normal gives, at a
// cost that grows only with the rounds, the interval that a look during the rounds needs.
Estimate flip_test(std::span<const double> base, std::span<const double> later,
                   FlipWay way = FlipWay::chosen);

}  // namespace summary
