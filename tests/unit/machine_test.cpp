// SPDX-License-Identifier: MIT
// divbench-run's checks of the machine, on fixture trees of /proc and /sys that each test
// writes, one state at a time, and on this machine's own tree, where each check must report
// what the files say.
#include "machine/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace machine;

namespace {

namespace fs = std::filesystem;

// A fixture tree: a quiet bare-metal machine of four CPUs, CPU 2's sibling CPU 3, which each
// test changes where it needs to.
class Tree {
 public:
  // The process id keeps test processes running at once apart, and the pre-incremented counter
  // keeps trees of one process apart: the steal test has two alive together, and a shared
  // directory would let one overwrite the other's files.
  Tree() : root_(fs::temp_directory_path() / ("divbench-machine-" + std::to_string(getpid()) + "-" +
                                              std::to_string(++made_))) {
    // Both constant_tsc and nonstop_tsc are listed because the invariant-tsc check answers "no"
    // once nonstop_tsc alone is missing.
    write("proc/cpuinfo",
          "processor\t: 0\nmodel name\t: Test CPU 3000\nflags\t\t: fpu tsc constant_tsc nonstop_tsc\n");
    // The load limit is half of the CPUs, here 4 / 2 = 2, so 0.50 passes and the 2.50 of a later
    // case does not.
    write("proc/loadavg", "0.50 0.40 0.30 1/100 1234\n");
    write("proc/stat",
          "cpu  10 0 10 100 0 0 0 0 0 0\ncpu2 100 0 50 1000 10 0 0 0 0 0\n"
          "cpu3 10 0 10 1000 0 0 0 0 0 0\n");
    write("proc/sys/kernel/ostype", "Linux\n");
    write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    write("sys/devices/system/cpu/online", "0-3\n");
    write("sys/devices/system/cpu/cpu2/cpufreq/scaling_governor", "performance\n");
    write("sys/devices/system/cpu/cpufreq/boost", "0\n");
    // The list names CPU 2 itself as well as CPU 3, as the kernel's does; the sibling lookup has
    // to leave out the CPU it was asked about.
    write("sys/devices/system/cpu/cpu2/topology/thread_siblings_list", "2-3\n");
    write("sys/devices/system/clocksource/clocksource0/current_clocksource", "tsc\n");
    write("sys/class/power_supply/AC/type", "Mains\n");
    write("sys/class/power_supply/AC/online", "1\n");
  }
  // The tree owns its directory. Cases take it by reference, since a copy would name the same
  // directory and delete it on its own destruction.
  ~Tree() { fs::remove_all(root_); }

  // Replaces the whole file, so a test that changes one line must write again every other line its
  // checks rely on. The temporary stream closes at the end of the statement, which puts the text
  // on disk before a check reads it.
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  // Takes a single file or a whole directory, and a path that does not exist is no error.
  void remove(const std::string& path) { fs::remove_all(root_ / path); }
  std::string root() const { return root_.string(); }

  // The checks before the runs, by key.
  std::map<std::string, Check> checks() const {
    // A key reported twice would collapse into one entry here, the later check winning.
    std::map<std::string, Check> found;
    for (const Check& c : check_machine(root(), 2, describe_machine(root()))) found[c.key] = c;
    return found;
  }

 private:
  static inline int made_ = 0;
  fs::path root_;
};

TEST(Machine, AQuietMachineWarnsOfNothing) {
  Tree tree;
  const Machine machine = describe_machine(tree.root());
  EXPECT_EQ(machine.cpu_model, "Test CPU 3000");
  EXPECT_EQ(machine.kernel, "Linux 6.1.0-test");
  EXPECT_EQ(machine.cpus, 4);
  const auto found = tree.checks();
  const std::map<std::string, std::string> want = {
      {"governor", "performance"}, {"boost", "off"},          {"hypervisor", "no"},
      {"invariant-tsc", "yes"},    {"clocksource", "tsc"},    {"load", "0.50 (4 CPUs)"},
      {"power", "mains"},          {"smt-sibling", "CPU 3"}};
  // Equal sizes, together with every wanted key being found below, mean the two key sets are the
  // same: a check added to the machine code fails here until its quiet value is listed.
  ASSERT_EQ(found.size(), want.size());
  for (const auto& [key, value] : want) {
    EXPECT_EQ(found.at(key).found, value) << key;
    // The streamed text is evaluated only when the expectation fails, so the empty optional of a
    // passing check is not dereferenced.
    EXPECT_FALSE(found.at(key).warning) << key << ": " << *found.at(key).warning;
  }
}

TEST(Machine, EachStateThatSkewsTheFiguresIsWarnedOf) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each can change only
    // the tree it is handed.
    void (*change)(Tree&);
    const char* key;
    const char* found;
    const char* warning;  // its start
  };
  const Case cases[] = {
      {"governor powersave",
       [](Tree& t) { t.write("sys/devices/system/cpu/cpu2/cpufreq/scaling_governor", "powersave\n"); },
       "governor", "powersave", "the frequency governor of CPU 2 is powersave, not performance"},
      {"boost on", [](Tree& t) { t.write("sys/devices/system/cpu/cpufreq/boost", "1\n"); }, "boost",
       "on", "turbo boost is on"},
      {"turbo on, by intel_pstate",
       [](Tree& t) {
         // With the boost file gone the answer has to come from intel_pstate, whose file has the
         // opposite sense: no_turbo 0 means on, where boost 1 means on.
         t.remove("sys/devices/system/cpu/cpufreq/boost");
         t.write("sys/devices/system/cpu/intel_pstate/no_turbo", "0\n");
       },
       "boost", "on", "turbo boost is on"},
      {"a hypervisor",
       [](Tree& t) {
         // The two TSC flags stay in, or the invariant-tsc check would warn too and break the rule
         // that one state gives one warning.
         t.write("proc/cpuinfo", "model name\t: Test\nflags\t\t: tsc constant_tsc nonstop_tsc hypervisor\n");
       },
       "hypervisor", "yes", "a hypervisor runs this machine"},
      {"no invariant TSC",
       [](Tree& t) { t.write("proc/cpuinfo", "model name\t: Test\nflags\t\t: tsc constant_tsc\n"); },
       "invariant-tsc", "no (no nonstop_tsc)", "the time-stamp counter is not invariant"},
      {"another clocksource",
       [](Tree& t) {
         t.write("sys/devices/system/clocksource/clocksource0/current_clocksource", "hpet\n");
       },
       "clocksource", "hpet", "the kernel's clocksource is hpet, not tsc"},
      {"a load above half the CPUs", [](Tree& t) { t.write("proc/loadavg", "2.50 1 1 1/1 1\n"); },
       "load", "2.50 (4 CPUs)", "the load average is 2.50, above half of the 4 CPUs"},
      {"on battery",
       [](Tree& t) {
         // The mains supply stays listed but offline, so its mere presence must not be reported as
         // mains power.
         t.write("sys/class/power_supply/AC/online", "0\n");
         t.write("sys/class/power_supply/BAT0/type", "Battery\n");
         t.write("sys/class/power_supply/BAT0/status", "Discharging\n");
       },
       "power", "battery", "the machine runs on battery"},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case keeps one case's change from leaking into the next.
    Tree tree;
    c.change(tree);
    const auto found = tree.checks();
    const Check& check = found.at(c.key);
    EXPECT_EQ(check.found, c.found) << c.name;
    ASSERT_TRUE(check.warning) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the wording is free to change.
    EXPECT_EQ(check.warning->rfind(c.warning, 0), 0u) << c.name << ": " << *check.warning;
    for (const auto& [key, other] : found) {
      if (key != c.key) {
        EXPECT_FALSE(other.warning) << c.name << " warns of " << key;
      }
    }
  }
}

TEST(Machine, WhatTheTreeLacksIsNotAvailableNeverGuessed) {
  Tree tree;
  tree.remove("sys/devices/system/cpu/cpu2/cpufreq");
  // This takes away the boost file, and the fixture has no intel_pstate directory, so neither
  // source of the turbo state is left.
  tree.remove("sys/devices/system/cpu/cpufreq");
  tree.remove("sys/class/power_supply");
  // The model name is gone as well, so the CPU model has to come from the uarch line, as the last
  // expectation checks.
  tree.write("proc/cpuinfo", "processor\t: 0\nuarch\t: test,core\n");  // no flags: not x86
  const auto found = tree.checks();
  EXPECT_EQ(found.at("governor").found, "not available (no cpufreq for CPU 2)");
  EXPECT_EQ(found.at("boost").found, "not available (no cpufreq boost or intel_pstate)");
  EXPECT_EQ(found.at("hypervisor").found, "not available (no flags in /proc/cpuinfo)");
  EXPECT_EQ(found.at("invariant-tsc").found, "not applicable (no time-stamp counter flags)");
  EXPECT_EQ(found.at("power").found, "not available (no power supply listed)");
  EXPECT_FALSE(found.at("clocksource").warning);  // no time-stamp counter to distrust
  for (const auto& [key, check] : found) EXPECT_FALSE(check.warning) << key;
  EXPECT_EQ(describe_machine(tree.root()).cpu_model, "test,core");
}

TEST(Machine, StealAndABusySiblingWhileTheRunsRan) {
  Tree tree;
  const auto before = processor_times(tree.root(), 2);
  ASSERT_TRUE(before);
  // The total is 100 + 0 + 50 + 1000 + 10 = 1160 ticks; busy is 100 + 50, leaving out the 1000
  // idle and the 10 waiting for I/O.
  EXPECT_EQ(before->total, 1160u);
  EXPECT_EQ(before->busy, 150u);
  EXPECT_EQ(siblings(tree.root(), 2), std::vector<int>{3});
  // Both earlier readings must be taken before the file is rewritten, because the check reads the
  // later ones from the tree itself.
  const std::vector<std::optional<Times>> siblings_before{processor_times(tree.root(), 3)};
  // 1000 ticks later: 30 of CPU 2's stolen, CPU 3 busy for 500
  tree.write("proc/stat",
             "cpu  10 0 10 100 0 0 0 0 0 0\ncpu2 800 0 50 1280 10 0 0 30 0 0\n"
             "cpu3 500 0 20 1500 0 0 0 0 0 0\n");
  // CPU 2's total goes from 1160 to 2170, so 30 stolen of 1010 ticks is 2.97%, shown as 3.0%. CPU
  // 3 goes from 20 busy of 1020 to 520 of 2020: 500 of 1000, or 50.0%.
  const auto found = check_while_running(tree.root(), 2, before, siblings_before);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].key, "steal");
  EXPECT_EQ(found[0].found, "3.0% of CPU 2's time");
  ASSERT_TRUE(found[0].warning);
  EXPECT_EQ(found[0].warning->rfind("the hypervisor took 3.0% of CPU 2's time", 0), 0u);
  EXPECT_EQ(found[1].found, "CPU 3 50.0%");
  ASSERT_TRUE(found[1].warning);
  EXPECT_EQ(found[1].warning->rfind("CPU 3, the SMT sibling of CPU 2, was busy 50.0%", 0), 0u);
  // Nothing stolen and an idle sibling: no warning.
  Tree quiet;
  const auto calm = check_while_running(quiet.root(), 2, processor_times(quiet.root(), 2),
                                        {processor_times(quiet.root(), 3)});
  EXPECT_EQ(calm[0].found, "not available");  // no time passed between the readings
}

// Reads the file without the code under test, so the comparison is independent; the line comes
// back without its newline, and empty if the file cannot be opened.
std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The state of the host is unknown, so every expected value is derived from its files, and a host
// lacking one must get the matching "not available" text.
TEST(Machine, ThisMachinesTreeReportsWhatItsFilesSay) {
  const Machine machine = describe_machine("/");
  EXPECT_GT(machine.cpus, 0);
  std::map<std::string, Check> found;
  for (const Check& c : check_machine("/", 0, machine)) found[c.key] = c;
  const std::string governor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
  EXPECT_EQ(found.at("governor").found, fs::exists(governor)
                                             ? read_first_line(governor)
                                             : "not available (no cpufreq for CPU 0)");
  std::ifstream cpuinfo("/proc/cpuinfo");
  // The extra parentheses keep this from being parsed as a function declaration. Reading to the
  // end of the stream matters, as files in /proc report a size of 0.
  std::string text((std::istreambuf_iterator<char>(cpuinfo)), std::istreambuf_iterator<char>());
  // The leading newline ties the match to the start of a line, so that a line such as "vmx flags"
  // does not count.
  const bool has_flags = text.find("\nflags") != std::string::npos;
  if (has_flags) {
    EXPECT_EQ(found.at("hypervisor").found,
              text.find(" hypervisor") != std::string::npos ? "yes" : "no");
  }
  const std::string source = "/sys/devices/system/clocksource/clocksource0/current_clocksource";
  EXPECT_EQ(found.at("clocksource").found,
            fs::exists(source) ? read_first_line(source) : "not available");
  const auto times = processor_times("/", 0);
  ASSERT_TRUE(times);
  EXPECT_GT(times->total, 0u);
}

}  // namespace

TEST(Machine, OtherWorkIsThePinnedCpusBusyTimeThatTheRunsDidNotTake) {
  // 10 s passed at 100 ticks a second; 3 s busy, of it 0.1 s stolen; the runner and its runs
  // took 1 s of processor time: the other 1.9 s are other work, 19% of the time.
  const Times before{100, 10, 1000}, after{400, 20, 2000};
  // In ticks: 300 busy, less 10 stolen, less 1.0 s x 100 = 100 for the runs, leaves 190 of 1000.
  const Check shared = other_work(5, before, after, 1.0, 100);
  EXPECT_EQ(shared.key, "other-work");
  EXPECT_EQ(shared.found, "19.0% of CPU 5's time");
  ASSERT_TRUE(shared.warning);
  EXPECT_EQ(shared.warning->rfind("other work took 19.0% of CPU 5's time while the runs ran", 0), 0u);
  // The runs alone: nothing else, and no warning; a share below 5% is no warning either.
  EXPECT_EQ(other_work(5, before, after, 3.0, 100).found, "0.0% of CPU 5's time");
  // Here 300 - 10 - 250 = 40 ticks of 1000 are left. In the call above the runs' 300 ticks exceed
  // the 290 available, and the share stops at 0.0% instead of going negative.
  EXPECT_FALSE(other_work(5, before, after, 2.5, 100).warning);  // 4.0%
  EXPECT_TRUE(other_work(5, before, after, 2.3, 100).warning);   // 6.0%
  // No time passed between the readings, or none to read: not available.
  EXPECT_EQ(other_work(5, before, before, 0, 100).found, "not available");
  EXPECT_EQ(other_work(5, std::nullopt, after, 0, 100).found, "not available");
}
