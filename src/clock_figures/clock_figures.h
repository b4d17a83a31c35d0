// SPDX-License-Identifier: MIT
// The clock's figures: cycles per tick from chains of one-cycle additions, some of them
// interrupted, which only ever reads low. divbench-summary gives the rounds' figures so, and
// divbench-costs counts the chains around its runs that read low the same way.
#pragma once

#include <cstdint>
#include <vector>

namespace clock_figures {

// The cycles per tick that the cycles column uses: given, or the median of the rounds' sound
// figures. An interrupted addition chain only ever reads low: a figure below 97% of the
// reference, the median of the densest run of figures within 3% of each other, is left out as
// read low. Fewer than five sound figures measure nothing.
constexpr std::uint64_t least_sound_figures = 5;
constexpr double sound_share = 0.97;
struct Cycles {
  double figure;  // NaN when not measured
  bool given;
  std::uint64_t rounds;    // the sound figures it is the median of
  double low, high;        // their range
  std::uint64_t read_low;  // figures left out, below sound_share of the reference
  double reference;
  double lowest;  // the lowest figure read low
  bool measured() const { return given || rounds >= least_sound_figures; }
};

// The clock's figures, some of them interrupted (which only ever reads low): the median of those
// at or above sound_share of the densest run of figures within 3% of each other, and how many
// read low. At least one figure.
Cycles sound_cycles(const std::vector<double>& figures);

}  // namespace clock_figures
