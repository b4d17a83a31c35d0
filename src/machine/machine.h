// SPDX-License-Identifier: MIT
// What the machine is, and the checks of its state that decide whether its figures can be
// trusted: each finding as a file's header records it, and a warning, one line that says what
// was found and what to do, where it calls for one. Everything is read from Linux's /proc and
// /sys under `root`, "/" but in the tests, which give fixture trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace machine {

struct Check {
  std::string key, found;
  std::optional<std::string> warning;
};

// What the machine is: the processor's model, the kernel, and how many processors are online.
struct Machine {
  std::string cpu_model, kernel;
  int cpus = 0;
};
Machine describe_machine(const std::string& root);

// The checks that can be made before the runs, for the processor the runs are pinned to:
// governor, boost, hypervisor, invariant-tsc, clocksource, load, power, smt-sibling. On a
// system without /proc and /sys, one finding that says so.
std::vector<Check> check_machine(const std::string& root, int cpu, const Machine& machine);

// The processors' time so far, from /proc/stat: per processor its busy, steal and total ticks.
struct Times {
  std::uint64_t busy = 0, steal = 0, total = 0;
};
std::optional<Times> processor_times(const std::string& root, int cpu);
// The pinned processor's SMT siblings, from its topology.
std::vector<int> siblings(const std::string& root, int cpu);

// The checks of what happened while the runs ran: the steal time on the pinned processor, and
// how busy its siblings were, from the times before and after.
std::vector<Check> check_while_running(const std::string& root, int cpu,
                                       const std::optional<Times>& before,
                                       const std::vector<std::optional<Times>>& siblings_before);

// How much of the pinned processor's busy time, between two readings of its times, went to work
// other than the runner's and its runs' (`own_seconds` of processor time), as a share of the
// time that passed: a check "other-work", with a warning above 5%.
Check other_work(int cpu, const std::optional<Times>& before, const std::optional<Times>& after,
                 double own_seconds, double ticks_per_second);

}  // namespace machine
