// SPDX-License-Identifier: MIT
// A stand-in for divbench in divbench-run's tests: it prints a divbench report whose counts the
// test chose, and notes where and when it ran. Every copy of it (named, say, fast and slow)
// shares one directory, DIVBENCH_FAKE_DIR, which holds:
//   position  the runs made so far by every copy, which each run counts up by one;
//   script    optional: "FLOAT DOUBLE" per line, the counts of the run at that position, so
//             that a drift over time is the same for every copy (default 3500000 3400000);
//   NAME      optional: "FLOAT DOUBLE" per line, the counts of that copy's own K-th run, in
//             place of the script's;
//   rules     optional: "NAME KEY VALUE..." per line, what the copy called NAME does:
//               factor F           multiplies its counts by F
//               exit-at K S        at its K-th run, exits with status S and prints nothing
//               kill-at K          at its K-th run, kills itself
//               junk-at K          at its K-th run, prints "hello"
//               stderr-at K        at its K-th run, writes to stderr as well
//               sleep-at K S       at its K-th run, sleeps S seconds first
//               signal-at K SIG    at its K-th run, sends SIG to its parent, then runs on
//               half-at K          at its K-th run, prints the float line alone
//               fail-after-at K S  at its K-th run, prints the report, then exits with S
//               kill-after-at K    at its K-th run, prints the report, then kills itself
//               spawn-at K S       at its K-th run, starts "sleep S" and leaves it running
//               escape-at K S      the same, the sleep in a session of its own, out of the
//                                  run's process group
//   spawned   the pids of what spawn-at and escape-at started, appended, one a line;
//   log       each run's line, appended: "NAME CPU POSITION".
// A copy named divbench-clock stands in for divbench-clock --serve: for each line it reads, it
// prints the next line of the file clock (default 1.2500) and logs "divbench-clock CPU -1",
// leaving the position alone; it notes its arguments in clock-arguments.
// A copy named divbench-costs stands in for divbench-costs: it notes its arguments in
// costs-arguments, logs "divbench-costs CPU -1", prints the file costs (default: a table whose
// divider is divsd at 4.0000 cycles), writes to stderr the file costs-stderr, writes to the
// file its --json=FILE names the file costs-json (default: a JSON document that says so),
// sleeps the seconds in costs-sleep (default 0), and exits with the status in costs-status
// (default 0). Runner tests run on x86 alone, where the passes' division is divsd.
// It is built by hand, not as the project builds its programs: divbench-run finds no build
// text in it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace {

std::string name_of(const char* argv0) {
  std::string name = argv0;
  name = name.substr(name.find_last_of("/\\") + 1);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") name.resize(name.size() - 4);
  return name;
}

int cpu() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessorNumber());
#else
  return sched_getcpu();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("DIVBENCH_FAKE_DIR");
  if (!dir) return 99;
  const std::string base = dir, name = name_of(argv[0]);
  if (name == "divbench-clock") {
    std::ofstream noted(base + "/clock-arguments");
    for (int i = 1; i < argc; ++i) noted << argv[i] << "\n";
    noted.close();
    std::ifstream figures(base + "/clock");
    for (int c; (c = std::getchar()) != EOF;) {
      if (c != '\n') continue;
      std::ofstream(base + "/log", std::ios::app) << name << " " << cpu() << " -1\n";
      std::string figure;
      if (!std::getline(figures, figure)) figure = "1.2500";
      std::printf("%s\n", figure.c_str());
      std::fflush(stdout);
    }
    return 0;
  }
  if (name == "divbench-costs") {
    std::ofstream noted(base + "/costs-arguments");
    for (int i = 1; i < argc; ++i) noted << argv[i] << "\n";
    noted.close();
    std::ofstream(base + "/log", std::ios::app) << name << " " << cpu() << " -1\n";
    const auto file = [&](const char* own, const char* otherwise) {
      std::ifstream in(base + "/" + own);
      std::stringstream text;
      text << in.rdbuf();
      return in ? text.str() : std::string(otherwise);
    };
    double seconds = 0;
    std::ifstream(base + "/costs-sleep") >> seconds;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::fputs(file("costs",
                    "form   elements  latency  throughput\n"
                    "The passes' division: divsd, reciprocal throughput 4.0000 cycles.\n"
                    "The passes are not measured, as asked.\n")
                   .c_str(),
               stdout);
    std::fputs(file("costs-stderr", "").c_str(), stderr);
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]).rfind("--json=", 0) == 0)
        std::ofstream(argv[i] + 7, std::ios::binary)
            << file("costs-json",
                    "{\"program\": \"divbench-costs\", \"divider\": \"divsd\", \"forms\": "
                    "[{\"form\": \"divsd\", \"elements\": 1, \"latency\": {\"median\": "
                    "13.0}, \"throughput\": {\"median\": 4.0000}}]}\n");
    int status = 0;
    std::ifstream(base + "/costs-status") >> status;
    return status;
  }
  long position = 0;
  std::ifstream(base + "/position") >> position;
  std::ofstream(base + "/position") << position + 1 << "\n";
  int own = 1;  // this copy's runs so far, this one included
  {
    std::ifstream log(base + "/log");
    for (std::string line; std::getline(log, line);) own += line.rfind(name + " ", 0) == 0;
  }
  std::ofstream(base + "/log", std::ios::app) << name << " " << cpu() << " " << position << "\n";

  double single = 3500000, dual = 3400000;
  {
    std::ifstream script(base + "/script");
    std::string line;
    for (long i = 0; i <= position && std::getline(script, line); ++i)
      if (i == position) std::istringstream(line) >> single >> dual;
  }
  {
    std::ifstream own_counts(base + "/" + name);
    std::string line;
    for (int i = 1; i <= own && std::getline(own_counts, line); ++i)
      if (i == own) std::istringstream(line) >> single >> dual;
  }
  bool half = false, kill_after = false;
  int fail_after = 0;
  std::ifstream rules(base + "/rules");
  for (std::string line; std::getline(rules, line);) {
    std::istringstream fields(line);
    std::string who, key;
    fields >> who >> key;
    if (who != name) continue;
    double value = 0, more = 0;
    fields >> value >> more;
    const bool now = static_cast<int>(value) == own;
    if (key == "factor") single *= value, dual *= value;
    if (key == "exit-at" && now) return static_cast<int>(more);
    if (key == "kill-at" && now) std::abort();
    if (key == "junk-at" && now) {
      std::puts("hello");
      return 0;
    }
    if (key == "stderr-at" && now) std::fputs("fake: something went wrong\n", stderr);
    if (key == "sleep-at" && now) std::this_thread::sleep_for(std::chrono::duration<double>(more));
#ifndef _WIN32
    if (key == "signal-at" && now) kill(getppid(), static_cast<int>(more));
    if ((key == "spawn-at" || key == "escape-at") && now) {
      if (const pid_t child = fork(); child == 0) {
        if (key == "escape-at") setsid();
        const std::string seconds = std::to_string(more);
        execlp("sleep", "sleep", seconds.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      } else {
        std::ofstream(base + "/spawned", std::ios::app) << child << "\n";
      }
    }
#endif
    half = half || (key == "half-at" && now);
    kill_after = kill_after || (key == "kill-after-at" && now);
    if (key == "fail-after-at" && now) fail_after = static_cast<int>(more);
  }
  std::printf("float\t%lld\n", static_cast<long long>(single + 0.5));
  if (!half) std::printf("Double\t%lld\n", static_cast<long long>(dual + 0.5));
  std::fflush(stdout);
  if (kill_after) std::abort();
  return fail_after;
}
