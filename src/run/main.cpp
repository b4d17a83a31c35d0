// SPDX-License-Identifier: MIT
// divbench-run: one command from builds to a verdict. It runs each PROGRAM (by default the
// divbench beside it) in interleaved rounds on one pinned processor, divbench-clock once a
// round, records in one file per program the runs, the machine's state and each build's
// identity, and then prints the verdict that divbench-summary --compare gives on those files,
// paired by round, with the warnings that the machine and the runs call for.
//
//   divbench-run --name=gcc --name=clang build/gcc/divbench build/clang/divbench
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "build_text.h"
#include "machine.h"
#include "options.h"
#include "process.h"
#include "record.h"
#include "rounds.h"
#include "summarise.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "divbench-run: %s\n", message.c_str());
  return 1;
}

// The programs to run, their names and the clock, as the request and the runner's place say.
int resolve(Request& request, const std::string& self) {
  if (request.paths.empty()) request.paths.push_back(beside(self, "divbench"));
  if (!request.names.empty() && request.names.size() != request.paths.size())
    return usage_error("--name given " + std::to_string(request.names.size()) + " times for " +
                       std::to_string(request.paths.size()) +
                       " PROGRAMs; name every PROGRAM or none");
  for (const std::string& path : request.paths)
    if (!runnable(path)) return usage_error("cannot run PROGRAM '" + path + "'");
  if (request.names.empty()) request.names = names_of(request.paths);
  for (const std::string& name : request.names)
    if (std::count(request.names.begin(), request.names.end(), name) > 1)
      return usage_error("the name '" + name + "' is given to two PROGRAMs");
  if (request.clock) {
    request.plan.clock = beside(self, "divbench-clock");
    if (!runnable(request.plan.clock))
      return usage_error("no divbench-clock beside divbench-run (" + request.plan.clock +
                         "); install it there, or give --no-clock");
  }
  return -1;
}

// The verdict: divbench-summary's on the files, to stdout and to DIR; its warnings, then ours.
int verdict(const Request& request, const std::vector<Program>& programs,
            const std::vector<std::string>& warnings) {
  Options options;
  options.compare = programs.size() > 1;
  options.threshold = request.plan.threshold;
  const Format format = request.format == "json"   ? Format::json
                        : request.format == "html" ? Format::html
                                                   : Format::table;
  std::vector<std::string> files;
  std::string listed;
  for (const Program& program : programs) {
    files.push_back(program.file_path);
    listed += program.name + ".txt, ";
  }
  std::FILE* held = std::tmpfile();
  std::FILE* said = std::tmpfile();
  if (!held || !said) return fail(std::string("cannot hold the verdict: ") + std::strerror(errno));
  const int status = summarise_files(files, options, format, held, said, "divbench-run");
  const std::string name = "summary." + (request.format == "table" ? "txt" : request.format);
  std::FILE* kept = create_new(join(request.directory, name));
  std::rewind(held);
  std::rewind(said);
  for (int c; (c = std::fgetc(held)) != EOF;) {
    std::fputc(c, stdout);
    if (kept) std::fputc(c, kept);
  }
  for (int c; (c = std::fgetc(said)) != EOF;) std::fputc(c, stderr);
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "divbench-run: warning: %s\n", warning.c_str());
  std::fprintf(stderr, "divbench-run: the runs are in %s (%s%s)\n", request.directory.c_str(),
               listed.c_str(), name.c_str());
  if (!kept || std::fclose(kept) != 0)
    return fail("cannot write " + join(request.directory, name) + ": " + std::strerror(errno));
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(std::string("cannot write the verdict: ") + std::strerror(errno));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const int status = parse_command_line(argc, argv, request); status >= 0) return status;
  if (const int status = resolve(request, own_path()); status >= 0) return status;
  Plan& plan = request.plan;

  // One processor for every run, and the runner too: the processes it starts inherit it.
  const std::vector<int> allowed = allowed_cpus();
  if (allowed.empty()) return fail("cannot tell which processors this process may use");
  const int pinned = request.cpu.value_or(allowed.back());
  if (std::find(allowed.begin(), allowed.end(), pinned) == allowed.end())
    return usage_error("CPU " + std::to_string(pinned) + " is not one this process may use");
  if (const std::string why = pin_to_cpu(pinned); !why.empty())
    return fail("cannot pin to CPU " + std::to_string(pinned) + ": " + why);

  std::random_device entropy;
  plan.seed =
      request.seed.value_or((std::uint64_t{entropy()} << 32 | entropy()) % 1'000'000'000'000);
  char run_id[32];
  std::snprintf(run_id, sizeof run_id, "%08x%08x", entropy(), entropy());
  const std::string started = utc_now();
  if (const std::string why = make_run_directory(request.directory, started); !why.empty())
    return fail("cannot make the directory " + request.directory + ": " + why);

  const std::string root = "/";
  const Machine machine = describe_machine(root);
  const std::vector<Check> checks = check_machine(root, pinned, machine);
  std::vector<std::string> warnings;
  for (const Check& c : checks)
    if (c.warning) warnings.push_back(*c.warning);
  std::vector<Program> programs;
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    Program program{request.paths[i], request.names[i],
                    join(request.directory, request.names[i] + ".txt"), nullptr};
    program.file = create_new(program.file_path);
    if (!program.file)
      return fail("cannot make " + program.file_path + ": " + std::strerror(errno) +
                  (errno == EEXIST ? " (an existing file is never overwritten)" : ""));
    const std::string build = build_of(program.path);
    if (const auto warning = build_warning(program.name, build)) warnings.push_back(*warning);
    const std::string header =
        header_lines({run_id, started, plan, machine, pinned, checks}, program, build);
    if (std::fputs(header.c_str(), program.file) < 0 || std::fflush(program.file) != 0)
      return fail("cannot write " + program.file_path + ": " + std::strerror(errno));
    programs.push_back(program);
  }
  std::fprintf(stderr, "divbench-run: %zu PROGRAM%s, %s rounds, pinned to CPU %d%s; files in %s\n",
               programs.size(), programs.size() == 1 ? "" : "s",
               plan.precision > 0 ? "at most" : std::to_string(plan.runs).c_str(), pinned,
               request.cpu ? "" : " (the last CPU allowed; --cpu=K chooses)",
               request.directory.c_str());
  if (plan.precision > 0) std::fprintf(stderr, "divbench-run: up to %d rounds\n", plan.runs);

  const auto before = processor_times(root, pinned);
  std::vector<std::optional<Times>> siblings_before;
  for (const int sibling : siblings(root, pinned))
    siblings_before.push_back(processor_times(root, sibling));
  plan.progress = is_terminal(stderr);
  stop_on_signals();
  const Outcome outcome = run_rounds(plan, programs);

  // What was measured of the machine while it ran, and the warnings it calls for.
  std::vector<Check> during = check_while_running(root, pinned, before, siblings_before);
  if (outcome.not_positive)
    during.push_back({"counts-at-or-below-0", std::to_string(outcome.not_positive),
                      std::to_string(outcome.not_positive) +
                          " counts at or below 0 ticks: the process moved between processors"
                          " during a pass, whose counters need not agree; keep other work off"
                          " the pinned CPU (isolcpus)"});
  if (const auto spread = clock_warning(outcome.cycles_per_tick))
    during.push_back({"clock-spread", "beyond 5%", *spread});
  for (const Check& c : during)
    if (c.warning) warnings.push_back(*c.warning);
  const std::string ending = ending_lines(outcome, own_cpu_seconds(), during);
  for (Program& program : programs)
    if (std::fputs(ending.c_str(), program.file) < 0 || std::fclose(program.file) != 0)
      return fail("cannot write " + program.file_path + ": " + std::strerror(errno));

  if (!outcome.fault.empty()) {
    fail(outcome.fault);
    std::fprintf(stderr, "divbench-run: the whole rounds before it are in %s\n",
                 request.directory.c_str());
    return 1;
  }
  const int stopped = outcome.interrupted ? 128 + outcome.interrupted : 0;
  if (outcome.rounds == 0) {
    std::fprintf(stderr, "divbench-run: no whole round to give a verdict on; the files are in %s\n",
                 request.directory.c_str());
    return stopped ? stopped : 1;
  }
  const int status = verdict(request, programs, warnings);
  return status ? status : stopped;
}
