// SPDX-License-Identifier: MIT
#include "costs/doubt.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace costs {

namespace {

std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
  return text;
}

}  // namespace

std::optional<double> run_delay_seconds(const std::string& root) {
  std::ifstream in(root + "/proc/self/schedstat");
  unsigned long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return std::nullopt;
  return static_cast<double>(waiting) / 1e9;
}

// The checks run in order, steal, other work, then run delay, and the first share above its limit
// gives the answer, so later causes go unmentioned.
std::string doubt_between(int cpu, const Reading& before, const Reading& after,
                          double ticks_per_second) {
  const std::string where = "CPU " + std::to_string(cpu);
  const std::string during = " while it was measured";
  // The total must have grown, since it divides both shares below.
  if (before.times && after.times && after.times->total > before.times->total &&
      ticks_per_second > 0) {
    const auto passed = static_cast<double>(after.times->total - before.times->total);
    const auto stolen = static_cast<double>(after.times->steal - before.times->steal);
    // With 500 ticks passed and 14 stolen, (14 - 4) / 500 is 2.0%, above the 1% limit; 9 stolen
    // gives exactly 1% and passes.
    const double steal = std::max(0.0, (stolen - tick_margin) / passed);
    if (steal > most_steal)
      return "the hypervisor took at least " + percent(steal) + " of " + where + "'s time" + during;
    // busy counts the stolen time too
    const double busy = static_cast<double>(after.times->busy - before.times->busy) - stolen;
    // Converts processor seconds into ticks so they can be taken from busy: 3 s at 100 ticks a
    // second is 300, and 349 busy ticks of 500 then leave (349 - 300 - 4) / 500, or 9.0%.
    const double own = (after.own - before.own) * ticks_per_second;
    const double other = std::max(0.0, (busy - own - tick_margin) / passed);
    if (other > most_other_work)
      return "other work took at least " + percent(other) + " of " + where + "'s time" + during;
  }
  // Needs no CPU times, so it still judges when they are absent or showed nothing. Both values are
  // in seconds and no tick margin applies: 0.7 s waited in 10 s is 7.0%.
  if (before.run_delay && after.run_delay && after.wall > before.wall) {
    const double waited = (*after.run_delay - *before.run_delay) / (after.wall - before.wall);
    if (waited > most_other_work)
      return "other work kept this process from " + where + " for " + percent(waited) +
             " of the time" + during;
  }
  return "";
}

}  // namespace costs
