// SPDX-License-Identifier: MIT
// Whether the pinned CPU was the measurement's own while it ran: the time the hypervisor took
// from it (steal) and the time other work took on it, from two readings of the machine's
// counters, one before the kernels and one after the passes. /proc/stat counts in ticks of
// 10 ms, and 3 ticks are 12-18% of the passes' own 25 ms whatever the CPU did, so the shares
// are judged over the whole invocation, with the ticks the counters cannot resolve given to
// the measurement, and beside the scheduler's run delay (nanoseconds) where the system has it.
#pragma once

#include <optional>
#include <string>

#include "machine/machine.h"

namespace costs {

struct Reading {
  std::optional<machine::Times> times;       // the pinned CPU's, in ticks
  std::optional<double> run_delay;  // seconds this process waited, runnable, for a processor
  double own = 0;                   // processor seconds of this process and of its programs
  double wall = 0;                  // seconds on a steady clock
};

// The second field of `root`/proc/self/schedstat (nanoseconds spent waiting on a run queue),
// in seconds; none where the file is absent or says nothing.
std::optional<double> run_delay_seconds(const std::string& root);

// The ticks of busy or stolen time a pair of readings may count that the runs did not take:
// one at each reading, and two more for the ticks that fall in the short runs of the passes'
// programs, which a sampled count gives to them or not.
constexpr double tick_margin = 4;
// Above these shares of the window the CPU was not the measurement's own.
constexpr double most_steal = 0.01, most_other_work = 0.05;

// Why the figures between the readings are in doubt: "the hypervisor took at least 2.0% of
// CPU 3's time while it was measured", "other work took at least 9.0% ...", or "other work kept
// this process from CPU 3 for 7.0% of the time while it was measured"; "" when none of these.
std::string doubt_between(int cpu, const Reading& before, const Reading& after,
                          double ticks_per_second);

}  // namespace costs
