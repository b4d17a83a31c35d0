// SPDX-License-Identifier: MIT
#include "machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace machine {


namespace {

// A file's first line, without its line end; none when it cannot be read.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // An empty file gives none, but a file whose first line is blank gives an empty string; the
  // hypervisor check tells the two apart.
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The value of the first line of /proc/cpuinfo whose key is `key` ("model name\t: ..."), or none.
std::optional<std::string> cpuinfo(const std::string& root, const std::string& key) {
  std::ifstream in(root + "/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // The whole key must match, so asking for "model" would not find "model name".
    if (name != key) continue;
    std::string value = line.substr(colon + 1);
    // For a blank value find_first_not_of returns npos, and the erase then empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    return value;
  }
  return std::nullopt;
}

// Compares whole words, since a plain search for "tsc" would also succeed inside "constant_tsc".
bool has_word(const std::string& words, const std::string& word) {
  std::istringstream in(words);
  for (std::string w; in >> w;)
    if (w == word) return true;
  return false;
}

// The processors of a list such as "0-3,8,10-11".
std::vector<int> cpu_list(const std::string& text) {
  std::vector<int> cpus;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    int low = 0, high = 0;
    // sscanf returns 2 for a range and 1 for a single number, so "0-3,8,10-11" gives 0, 1, 2, 3,
    // 8, 10, 11. A part that does not begin with a number is skipped, and an empty text gives an
    // empty list.
    if (std::sscanf(part.c_str(), "%d-%d", &low, &high) == 2) {
      for (int cpu = low; cpu <= high; ++cpu) cpus.push_back(cpu);
    } else if (std::sscanf(part.c_str(), "%d", &low) == 1) {
      cpus.push_back(low);
    }
  }
  return cpus;
}

std::string cpu_path(const std::string& root, int cpu) {
  return root + "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
}

// Takes a fraction, not a percentage: 0.015 becomes "1.5%".
std::string percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
  return text;
}

}  // namespace

Machine describe_machine(const std::string& root) {
  Machine machine;
  machine.cpu_model = "not available";
  // Architectures name the processor under different keys. They are tried in this order, and the
  // first one present wins, even if a later one is there too.
  for (const char* key : {"model name", "uarch", "Hardware", "cpu model", "isa"}) {
    if (const auto model = cpuinfo(root, key)) {
      machine.cpu_model = *model;
      break;
    }
  }
  const auto system = first_line(root + "/proc/sys/kernel/ostype");
  const auto release = first_line(root + "/proc/sys/kernel/osrelease");
  machine.kernel = system && release ? *system + " " + *release : "not available";
  // If the list cannot be read, cpus stays 0, which check_machine takes as unknown when it judges
  // the load.
  if (const auto online = first_line(root + "/sys/devices/system/cpu/online"))
    machine.cpus = static_cast<int>(cpu_list(*online).size());
  return machine;
}

// The kernel's list includes the processor itself: "0,8" gives {8} for processor 0. The result is
// empty both without SMT and when the topology cannot be read. The order is that of the file, and
// check_while_running pairs earlier readings with it by position.
std::vector<int> siblings(const std::string& root, int cpu) {
  std::vector<int> others;
  if (const auto list = first_line(cpu_path(root, cpu) + "/topology/thread_siblings_list"))
    for (const int sibling : cpu_list(*list))
      if (sibling != cpu) others.push_back(sibling);
  return others;
}

// Off Windows, each check adds one finding even when its source is absent, so the record shows
// what could not be checked. A warning is present only where the state calls for action.
std::vector<Check> check_machine(const std::string& root, int cpu, const Machine& machine) {
#ifdef _WIN32
  (void)root, (void)cpu, (void)machine;
  return {{"checks", "not available on Windows",
           "on Windows the governor, boost, hypervisor, clocksource, load, power, SMT and steal"
           " checks have no source: none of them was made"}};
#endif
  std::vector<Check> found;
  const std::string name = "CPU " + std::to_string(cpu);

  const auto governor = first_line(cpu_path(root, cpu) + "/cpufreq/scaling_governor");
  if (!governor)
    found.push_back({"governor", "not available (no cpufreq for " + name + ")", {}});
  else
    found.push_back({"governor", *governor,
                     *governor == "performance"
                         ? std::optional<std::string>()
                         : "the frequency governor of " + name + " is " + *governor +
                               ", not performance: the core's clock moves under the runs; set it"
                               " with 'cpupower frequency-set -g performance'"});

  const auto boost = first_line(root + "/sys/devices/system/cpu/cpufreq/boost");
  const auto no_turbo = first_line(root + "/sys/devices/system/cpu/intel_pstate/no_turbo");
  if (boost || no_turbo) {
    // The two files have opposite senses: "1" in boost means on, while "0" in no_turbo means on.
    // When both exist, boost decides, and the advice names the same file that was read.
    const bool on = boost ? *boost == "1" : *no_turbo == "0";
    const std::string how = boost ? "echo 0 > /sys/devices/system/cpu/cpufreq/boost"
                                  : "echo 1 > /sys/devices/system/cpu/intel_pstate/no_turbo";
    found.push_back({"boost", on ? "on" : "off",
                     on ? "turbo boost is on: the core's clock rises and falls with its load and"
                          " temperature; turn it off ('" +
                              how + "' as root)"
                        : std::optional<std::string>()});
  } else {
    found.push_back({"boost", "not available (no cpufreq boost or intel_pstate)", {}});
  }

  const auto flags = cpuinfo(root, "flags");  // x86's: its time-stamp counter and hypervisor
  const auto hypervisor_type = first_line(root + "/sys/hypervisor/type");
  // Either source is enough to say yes. An existing but blank type file does not count as a
  // hypervisor, yet it does make the answer "no" rather than "not available".
  const bool hypervisor =
      (flags && has_word(*flags, "hypervisor")) || (hypervisor_type && !hypervisor_type->empty());
  if (!flags && !hypervisor_type)
    found.push_back({"hypervisor", "not available (no flags in /proc/cpuinfo)", {}});
  else
    found.push_back({"hypervisor", hypervisor ? "yes" : "no",
                     hypervisor ? "a hypervisor runs this machine: other guests share its"
                                  " processors and the counter may be virtual; for figures of the"
                                  " processor itself, measure on bare metal"
                                : std::optional<std::string>()});
  if (flags) {
    // Both flags are needed: constant_tsc for a rate that ignores frequency changes, nonstop_tsc
    // for a counter that runs on in deep idle states. With both absent the finding reads "no (no
    // constant_tsc and nonstop_tsc)".
    std::string missing;
    for (const char* flag : {"constant_tsc", "nonstop_tsc"})
      if (!has_word(*flags, flag)) missing += (missing.empty() ? "" : " and ") + std::string(flag);
    found.push_back({"invariant-tsc", missing.empty() ? "yes" : "no (no " + missing + ")",
                     missing.empty()
                         ? std::optional<std::string>()
                         : "the time-stamp counter is not invariant (no " + missing +
                               "): it may stop or change rate with the core's clock, so a tick is"
                               " not the same time from run to run; measure on a processor that"
                               " has an invariant counter"});
  } else {
    found.push_back({"invariant-tsc", "not applicable (no time-stamp counter flags)", {}});
  }
  const auto source =
      first_line(root + "/sys/devices/system/clocksource/clocksource0/current_clocksource");
  if (!source)
    found.push_back({"clocksource", "not available", {}});
  else
    found.push_back({"clocksource", *source,
                     flags && *source != "tsc"
                         ? "the kernel's clocksource is " + *source +
                               ", not tsc: the kernel does not trust the time-stamp counter here,"
                               " and neither should these counts; measure on another machine"
                         : std::optional<std::string>()});

  const auto load = first_line(root + "/proc/loadavg");
  double average = 0;
  // Only the first figure of the line is read, the average over one minute.
  if (!load || std::sscanf(load->c_str(), "%lf", &average) != 1) {
    found.push_back({"load", "not available", {}});
  } else {
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", average);
    // The limit is strict: with 8 CPUs, 4.00 passes and 4.01 warns. A count of 0 gives no warning,
    // since half of an unknown number means nothing.
    found.push_back({"load", std::string(figure) + " (" + std::to_string(machine.cpus) + " CPUs)",
                     machine.cpus > 0 && average > machine.cpus / 2.0
                         ? "the load average is " + std::string(figure) + ", above half of the " +
                               std::to_string(machine.cpus) +
                               " CPUs: other work competes for the processors; measure on a"
                               " quiet machine"
                         : std::optional<std::string>()});
  }

  // On battery: a battery that discharges, or a mains supply that is offline.
  std::error_code error;
  // With the error code given, a missing directory yields an empty iteration instead of an
  // exception, and `any` stays false.
  bool any = false, on_battery = false;
  for (const auto& supply :
       std::filesystem::directory_iterator(root + "/sys/class/power_supply", error)) {
    any = true;
    const std::string path = supply.path().string();
    const auto type = first_line(path + "/type");
    // An absent file compares unequal to any text, so a supply without a status never counts as
    // discharging. One discharging battery is enough, whatever the other supplies say.
    if (type == "Battery" && first_line(path + "/status") == "Discharging") on_battery = true;
    if (type == "Mains" && first_line(path + "/online") == "0") on_battery = true;
  }
  found.push_back({"power",
                   !any         ? "not available (no power supply listed)"
                   : on_battery ? "battery"
                                : "mains",
                   on_battery ? "the machine runs on battery: power saving may slow the"
                                " processor; plug it in"
                              : std::optional<std::string>()});

  const std::vector<int> others = siblings(root, cpu);
  std::string list;
  for (const int other : others) list += (list.empty() ? "CPU " : ", CPU ") + std::to_string(other);
  // No warning here, since a sibling matters only if it is busy during the runs;
  // check_while_running measures that.
  found.push_back({"smt-sibling", others.empty() ? "none" : list, {}});
  return found;
}

// Reads one processor's counters since boot. They mean little alone: callers subtract two
// readings. None when the file has no line for this processor.
std::optional<Times> processor_times(const std::string& root, int cpu) {
  std::ifstream in(root + "/proc/stat");
  const std::string name = "cpu" + std::to_string(cpu);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    // The whole first field is compared, so "cpu1" matches neither "cpu10" nor the line "cpu" that
    // sums all processors.
    if (first != name) continue;
    // user nice system idle iowait irq softirq steal: the eighth is the time the hypervisor
    // took from this processor
    std::uint64_t value[8] = {};
    // A line with fewer fields leaves the rest at 0. Fields past the eighth, the guest times, are
    // left out because the kernel already counts them in user and nice.
    for (std::uint64_t& v : value) fields >> v;
    Times times;
    for (const std::uint64_t v : value) times.total += v;
    // Idle and iowait are not work; steal stays in busy. For "100 0 50 800 40 0 0 10" total is
    // 1000, busy 160 and steal 10.
    times.busy = times.total - value[3] - value[4];
    times.steal = value[7];
    return times;
  }
  return std::nullopt;
}

// siblings_before must hold one reading per sibling, in the order siblings returns them. The
// readings after the runs are taken here, so call this as soon as the runs end; later time would
// dilute the shares.
std::vector<Check> check_while_running(const std::string& root, int cpu,
                                       const std::optional<Times>& before,
                                       const std::vector<std::optional<Times>>& siblings_before) {
  std::vector<Check> found;
#ifdef _WIN32
  return found;  // said once, with the checks before the runs
#endif
  const std::string name = "CPU " + std::to_string(cpu);
  const auto after = processor_times(root, cpu);
  // Requiring the total to have grown rules out a division by zero.
  if (!before || !after || after->total <= before->total) {
    found.push_back({"steal", "not available", {}});
  } else {
    // With 2000 ticks passed and 30 of them stolen the share is 0.015, shown as "1.5%" and above
    // the 1% that warns.
    const double stolen = static_cast<double>(after->steal - before->steal) /
                          static_cast<double>(after->total - before->total);
    found.push_back({"steal", percent(stolen) + " of " + name + "'s time",
                     stolen > 0.01 ? "the hypervisor took " + percent(stolen) + " of " + name +
                                         "'s time while the runs ran (steal time): they were"
                                         " interrupted; measure on a quieter host or on bare metal"
                                   : std::optional<std::string>()});
  }
  const std::vector<int> others = siblings(root, cpu);
  // Stops at the shorter list, so a sibling without an earlier entry is not reported.
  for (std::size_t i = 0; i < others.size() && i < siblings_before.size(); ++i) {
    const auto now = processor_times(root, others[i]);
    const auto& then = siblings_before[i];
    const std::string sibling = "CPU " + std::to_string(others[i]);
    if (!then || !now || now->total <= then->total) {
      found.push_back({"smt-sibling-busy", sibling + ": not available", {}});
      continue;
    }
    // 300 busy ticks of 2000 give 0.15, reported as "15.0%" and above the 10% that warns.
    const double busy =
        static_cast<double>(now->busy - then->busy) / static_cast<double>(now->total - then->total);
    found.push_back({"smt-sibling-busy", sibling + " " + percent(busy),
                     busy > 0.1 ? sibling + ", the SMT sibling of " + name + ", was busy " +
                                      percent(busy) +
                                      " of the time: it shares the core with the runs; pin them"
                                      " to a CPU whose sibling is idle, or take the sibling"
                                      " offline"
                                : std::optional<std::string>()});
  }
  return found;
}

// own_seconds must cover the same span as the two readings, and ticks_per_second must be the rate
// of the ticks in /proc/stat; otherwise the difference has no meaning.
Check other_work(int cpu, const std::optional<Times>& before, const std::optional<Times>& after,
                 double own_seconds, double ticks_per_second) {
  if (!before || !after || after->total <= before->total || ticks_per_second <= 0)
    return {"other-work", "not available", {}};
  // At 100 ticks per second, 2000 ticks are 20 seconds. If 1900 were busy and 100 of those stolen,
  // 18 seconds remain; with 16.5 of its own, other work took 1.5 / 20, or 7.5%, which warns.
  const double passed = static_cast<double>(after->total - before->total) / ticks_per_second;
  // busy counts the time the hypervisor stole too, which the steal check reports
  const double busy = static_cast<double>((after->busy - before->busy) -
                                          (after->steal - before->steal)) /
                      ticks_per_second;
  // Ticks are coarse next to own_seconds, so the difference can fall slightly below zero; the
  // clamp keeps the share between 0 and 1.
  const double other = std::clamp((busy - own_seconds) / passed, 0.0, 1.0);
  const std::string name = "CPU " + std::to_string(cpu);
  return {"other-work", percent(other) + " of " + name + "'s time",
          other > 0.05 ? "other work took " + percent(other) + " of " + name +
                             "'s time while the runs ran: it interrupted runs and clock alike;"
                             " keep other work off the pinned CPU (isolcpus), or measure on a"
                             " quieter machine"
                       : std::optional<std::string>()};
}

}  // namespace machine
