// SPDX-License-Identifier: MIT
#include "clock_figures/clock_figures.h"

#include <algorithm>
#include <limits>

#include "summary/statistics.h"

namespace clock_figures {

using summary::median_of;

Cycles sound_cycles(const std::vector<double>& figures) {
  // The reference: the median of the densest run of figures within 3% of each other, where a
  // steady clock puts the figures that nothing interrupted; interrupted ones scatter below.
  std::vector<double> sorted = figures;
  std::sort(sorted.begin(), sorted.end());
  std::size_t best = 0, best_end = 1;
  for (std::size_t i = 0, end = 0; i < sorted.size(); ++i) {
    end = std::max(end, i + 1);
    while (end < sorted.size() && sorted[end] <= sorted[i] * (2 - sound_share)) ++end;
    if (end - i >= best_end - best) best = i, best_end = end;
  }
  std::vector<double> densest(sorted.begin() + static_cast<std::ptrdiff_t>(best),
                              sorted.begin() + static_cast<std::ptrdiff_t>(best_end));
  const double reference = median_of(densest);
  std::vector<double> sound;
  Cycles cycles{.figure = std::numeric_limits<double>::quiet_NaN(), .given = false, .rounds = 0,
                .low = 0, .high = 0, .read_low = 0, .reference = reference, .lowest = reference};
  for (const double f : figures) {
    if (f >= sound_share * reference) {
      sound.push_back(f);
    } else {
      ++cycles.read_low;
      cycles.lowest = std::min(cycles.lowest, f);
    }
  }
  const auto [low, high] = std::minmax_element(sound.begin(), sound.end());
  cycles.low = *low, cycles.high = *high;
  cycles.rounds = sound.size();
  if (cycles.measured()) cycles.figure = median_of(sound);
  return cycles;
}

}  // namespace clock_figures
