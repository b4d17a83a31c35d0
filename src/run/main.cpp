// SPDX-License-Identifier: MIT
// divbench-run: one command from builds to a verdict. It runs each PROGRAM (by default the
// divbench beside it) in interleaved rounds on one pinned processor, divbench-clock once a
// round, records in one file per program the runs, the machine's state and each build's
// identity, and then prints the verdict that divbench-summary --compare gives on those files,
// paired by round, with the warnings that the machine and the runs call for.
//
//   divbench-run --name=gcc --name=clang build/gcc/divbench build/clang/divbench
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "build_text.h"
#include "judge.h"
#include "machine.h"
#include "options.h"
#include "pass_division.h"
#include "process.h"
#include "record.h"
#include "rounds.h"
#include "stop_rule.h"
#include "summarise.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "divbench-run: %s\n", message.c_str());
  return 1;
}

// Names that the verdict's files take in DIR, which no PROGRAM's file may take.
bool reserved(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "summary";
}

// The programs to run, their names and the clock, as the request and the runner's place say.
int resolve(Request& request, const std::string& self) {
  if (request.paths.empty()) request.paths.push_back(beside(self, "divbench"));
  if (!request.names.empty() && request.names.size() != request.paths.size())
    return usage_error("--name given " + std::to_string(request.names.size()) + " times for " +
                       std::to_string(request.paths.size()) + " PROGRAM" +
                       (request.paths.size() == 1 ? "" : "s") + "; name every PROGRAM or none");
  for (const std::string& path : request.paths)
    if (const std::string why = not_runnable(path); !why.empty())
      return usage_error("cannot run PROGRAM '" + path + "': " + why);
  if (request.names.empty()) request.names = names_of(request.paths);
  for (const std::string& name : request.names) {
    if (std::count(request.names.begin(), request.names.end(), name) > 1)
      return usage_error("the name '" + name + "' is given to two PROGRAMs");
    if (reserved(name))
      return usage_error("the name '" + name +
                         "' is kept for the verdict's file in DIR (summary.txt, summary.json or"
                         " summary.html); give the PROGRAM another with --name");
  }
  if (request.clock) {
    request.plan.clock = beside(self, "divbench-clock");
    if (!not_runnable(request.plan.clock).empty())
      return usage_error("no divbench-clock beside divbench-run (" + request.plan.clock +
                         "); install it there, or give --no-clock");
  }
  return -1;
}

// The files of the run, each made new before round 1: one per program and the verdict's.
struct Claimed {
  std::vector<std::string> paths;
  std::FILE* verdict = nullptr;
  std::string verdict_path;
  bool directory_made = false;
  std::string directory;

  // Removes every file claimed, and the directory when this run made it: for a run that kept
  // nothing.
  void release(std::vector<Program>& programs) {
    for (Program& program : programs)
      if (program.file) std::fclose(program.file), program.file = nullptr;
    if (verdict) std::fclose(verdict), verdict = nullptr;
    for (const std::string& path : paths) std::remove(path.c_str());
    if (directory_made) remove_directory(directory);
  }
};

// The verdict: divbench-summary's on the files, to stdout and to the verdict's file, which
// holds the warnings too; the warnings on stderr.
int verdict(const Request& request, const std::vector<Program>& programs,
            std::vector<std::string> warnings, Claimed& claimed) {
  Options options;
  options.compare = programs.size() > 1;
  options.threshold = request.plan.threshold;
  options.wide = request.wide;
  options.test = request.plan.sign_test ? PairedTest::sign : PairedTest::flips;
  options.warnings = std::move(warnings);
  const Format format = request.format == "json"   ? Format::json
                        : request.format == "html" ? Format::html
                                                   : Format::table;
  std::vector<std::string> files;
  for (const Program& program : programs) files.push_back(program.file_path);
  std::string listed;  // the files in DIR, the verdict's last
  for (const std::string& path : claimed.paths)
    if (path != claimed.verdict_path) listed += path.substr(claimed.directory.size() + 1) + ", ";
  std::FILE* held = scratch_file();
  std::FILE* said = scratch_file();
  if (!held || !said) return fail(std::string("cannot hold the verdict: ") + std::strerror(errno));
  const int status = summarise_files(files, options, format, held, said, "divbench-run");
  std::FILE* kept = claimed.verdict;
  claimed.verdict = nullptr;
  // What failed the verdict's file, as errno gave it: the verdict held short of whole, or the
  // first write to the file.
  const bool held_whole = !std::ferror(held) && !std::ferror(said);
  int error = held_whole ? 0 : errno ? errno : EIO;
  std::rewind(held);  // which clears the error
  std::rewind(said);
  const auto keep = [&](int c) {
    if (error == 0 && std::fputc(c, kept) == EOF) error = errno ? errno : EIO;
  };
  for (int c; (c = std::fgetc(held)) != EOF;) {
    std::fputc(c, stdout);
    keep(c);
  }
  // The warnings: on stderr, and after the table in its file (JSON and the page hold them).
  for (int c; (c = std::fgetc(said)) != EOF;) {
    std::fputc(c, stderr);
    if (format == Format::table) keep(c);
  }
  std::fclose(held);
  std::fclose(said);
  if (std::fclose(kept) != 0 && error == 0) error = errno ? errno : EIO;
  // A file listed is one written whole: the verdict's file that a write failed is removed, and
  // the message names it.
  const std::string verdict_name = claimed.verdict_path.substr(claimed.directory.size() + 1);
  if (error == 0) {
    listed += verdict_name;
  } else {
    std::remove(claimed.verdict_path.c_str());
    std::erase(claimed.paths, claimed.verdict_path);
    listed.resize(listed.size() - 2);  // the last ", "
    fail("cannot write " + claimed.verdict_path + ": " + std::strerror(error) + "; it is removed" +
         (held_whole ? ", and the verdict is on standard output alone" : ""));
  }
  std::fprintf(stderr, "divbench-run: the runs are in %s (%s)\n", request.directory.c_str(),
               listed.c_str());
  if (error != 0) return 1;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(std::string("cannot write the verdict: ") + std::strerror(errno));
  return status;
}

// The seed of session `session` (from 1) of a run seeded `seed`: the seed itself for the first,
// and for each later one the first draw of a generator seeded with it and the session's number,
// so that one --seed gives the same sessions every time.
std::uint64_t session_seed(std::uint64_t seed, int session) {
  if (session == 1) return seed;
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(session)};
  std::mt19937_64 random(sequence);
  return random() % 1'000'000'000'000;
}

// The first line: what runs, how many rounds, in how many sessions, where.
std::string plan_line(const Request& request, std::size_t programs, int pinned) {
  const Plan& plan = request.plan;
  char pause[64];
  std::snprintf(pause, sizeof pause, "%g s", request.pause);
  return std::to_string(programs) + (programs == 1 ? " PROGRAM, " : " PROGRAMs, ") +
         stop_rule(plan) + (plan.fixed && plan.max_time == 0 ? "" : ",") + " after " +
         std::to_string(plan.warmup) + " warm-up round" + (plan.warmup == 1 ? "" : "s") +
         (request.sessions > 1 ? ", in each of " + std::to_string(request.sessions) +
                                     " sessions with a pause of " + pause + " between them"
                               : "") +
         ", pinned to CPU " + std::to_string(pinned) +
         (request.cpu ? "" : " (the last CPU allowed; --cpu=K chooses)") + "; files in " +
         request.directory;
}

// A signal before any whole round: every file claimed is removed, with the directory when this
// run made it.
int stopped_with_nothing(std::vector<Program>& programs, Claimed& claimed) {
  claimed.release(programs);
  std::fputs("divbench-run: stopped by a signal; no whole round was kept, so there is no verdict"
             " and no file is left\n",
             stderr);
  return 128 + stop_requested();
}

std::string read_whole(const std::string& path) {
  std::string text;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
      text.append(buffer, got);
    std::fclose(in);
  }
  return text;
}

// The first line of a program's stderr, as a message quotes it.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return quoted(line);
}

// The pinned CPU's times as a session's rounds begin, for what is found while they run.
struct Watch {
  std::optional<Times> before;
  double own_before = 0;  // the runner's and its runs' processor time
  std::vector<std::optional<Times>> siblings_before;
};

Watch watch(const std::string& root, int pinned) {
  Watch w{processor_times(root, pinned), own_cpu_seconds() + children_cpu_seconds(), {}};
  for (const int sibling : siblings(root, pinned))
    w.siblings_before.push_back(processor_times(root, sibling));
  return w;
}

// What was measured of the machine while a session's rounds ran, and what they found: the
// checks and warnings for its end lines.
std::vector<Check> found_while_running(const std::string& root, int pinned, const Watch& w,
                                       const Outcome& outcome, const Plan& plan) {
  std::vector<Check> during = check_while_running(root, pinned, w.before, w.siblings_before);
#ifndef _WIN32
  during.push_back(other_work(pinned, w.before, processor_times(root, pinned),
                              own_cpu_seconds() + children_cpu_seconds() - w.own_before,
                              static_cast<double>(sysconf(_SC_CLK_TCK))));
#endif
  if (outcome.not_positive)
    during.push_back({"counts-at-or-below-0", std::to_string(outcome.not_positive), {}});
  if (plan.precision > 0 && (outcome.stopped == "max-runs" || outcome.stopped == "max-time")) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "the precision was not reached: after %d rounds (%s) the widest interval, of"
                  " %s, is within +-%.3g%%, not +-%g%%",
                  outcome.rounds, outcome.stopped == "max-runs" ? "--max-runs" : "--max-time",
                  outcome.widest_of.c_str(), outcome.widest * 100, plan.precision * 100);
    during.push_back({"precision", "not reached",
                      outcome.rounds < first_look
                          ? "the precision was not reached: " + std::to_string(outcome.rounds) +
                                " rounds give no interval; " + std::to_string(first_look) +
                                " are needed"
                          : std::string(text)});
  }
  return during;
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
  const auto drawn = [&entropy] { return std::uint64_t{entropy()} << 32 | entropy(); };
  const std::string started = utc_now();
  // From here on a signal ends the run as one in the rounds does: after what runs now, with
  // every file and the directory removed while no whole round is kept.
  stop_on_signals();
  adopt_orphans();
  Claimed claimed;
  claimed.directory_made = request.directory.empty() || !is_directory(request.directory);
  if (const std::string why = make_run_directory(request.directory, started); !why.empty())
    return fail("cannot make the directory " + request.directory + ": " + why);
  claimed.directory = request.directory;

  const std::string root = "/";
  const Machine machine = describe_machine(root);
  // Every file claimed before round 1, so that none is found taken after hours of rounds.
  std::vector<Program> programs;
  const auto claim = [&](const std::string& path) {
    std::FILE* file = create_new(path);
    if (file) claimed.paths.push_back(path);
    return file;
  };
  const auto refused = [&](const std::string& path) {
    const int error = errno;
    claimed.release(programs);
    return fail("cannot make " + path + ": " + std::strerror(error) +
                (error == EEXIST ? " (an existing file is never overwritten)" : ""));
  };
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    Program program{request.paths[i], request.names[i],
                    join(request.directory, request.names[i] + ".txt"), nullptr, 0};
    program.file = claim(program.file_path);
    if (!program.file) return refused(program.file_path);
    programs.push_back(program);
  }
  claimed.verdict_path =
      join(request.directory,
           "summary." + std::string(request.format == "table" ? "txt" : request.format));
  claimed.verdict = claim(claimed.verdict_path);
  if (!claimed.verdict) return refused(claimed.verdict_path);
  // divbench-costs once, before round 1 and on the same CPU: the divider's throughput, read from
  // its JSON document (costs.json), goes in every file's header, and its table in costs.txt.
  // What went wrong goes in the headers too, as the checks of the machine do.
  std::string divider;
  std::vector<Check> noted;
  if (request.costs != Request::Costs::none) {
    const std::string costs = beside(own_path(), "divbench-costs");
    std::string why = not_runnable(costs);
    if (!why.empty()) {
      why = "cannot run: " + why;
    } else {
      const std::string text_path = join(request.directory, "costs.txt");
      const std::string json_path = join(request.directory, "costs.json");
      std::FILE* text = claim(text_path);
      if (!text) return refused(text_path);
      std::FILE* json = claim(json_path);
      if (!json) {
        std::fclose(text);
        return refused(json_path);
      }
      std::fclose(json);
      const Ran ran =
          run_program(costs, plan.timeout,
                      {"--cpu=" + std::to_string(pinned), "--no-passes",
                       request.costs == Request::Costs::table ? "--format=table" : "--divider",
                       "--json=" + json_path},
                      true);
      std::fclose(text);  // closed before the files are removed, as Windows asks
      if (stop_requested()) return stopped_with_nothing(programs, claimed);
      text = std::fopen(text_path.c_str(), "ab");
      std::string said = ran.out;
      why = failed_end(ran, plan.timeout);
      if (!why.empty()) {
        said += "divbench-costs " + why +
                (ran.err.empty() ? ", and wrote nothing to standard error\n"
                                 : "; its standard error:\n" + ran.err);
        if (!ran.err.empty()) why += ": " + first_line(ran.err);
        why = "it " + why;
      } else {
        divider = divider_of_costs(read_whole(json_path), pass_division, why);
      }
      if (divider.empty()) {
        std::remove(json_path.c_str());
        std::erase(claimed.paths, json_path);
      } else {
        // The runner asked for no passes: they are in the verdict, beside this divider.
        const std::string note = "The passes are not measured, as asked.";
        const std::string where = "The passes are set beside this divider in " +
                                  claimed.verdict_path.substr(claimed.directory.size() + 1) +
                                  ", from the rounds.";
        if (const std::size_t at = said.find(note); at != std::string::npos)
          said.replace(at, note.size(), where);
        else
          said += where + "\n";
      }
      bool written = text && std::fputs(said.c_str(), text) >= 0;
      if (text && std::fclose(text) != 0) written = false;
      if (!written) {  // not listed among the files, which are written whole
        std::remove(text_path.c_str());
        std::erase(claimed.paths, text_path);
        noted.push_back(
            {"costs-file", "cannot write", "cannot write " + text_path + "; it is removed"});
      }
    }
    if (divider.empty())
      noted.push_back({"costs", "not measured",
                       "the divider is not measured: divbench-costs (" + costs + "): " + why +
                           "; the verdict gives the passes without it"});
  }
  // What each program's header says of its build and the divider, the same in every session.
  std::vector<std::string> builds, own_lines;
  for (Program& program : programs) {
    builds.push_back(build_of(program.path));
    std::vector<Check> own = noted;
    if (const auto warning = build_warning(program.name, builds.back()))
      own.push_back({"build-check", builds.back() == "unknown" ? "unknown" : "Debug", *warning});
    own_lines.push_back(finding_lines(own) +
                        (divider.empty() ? "" : "# divider: " + divider + "\n"));
  }

  // The sessions, one after another, each a whole one-session block in every file: its header,
  // its rounds and its end lines. Where a later session keeps no whole round, the files end
  // with the session before it.
  Outcome outcome;  // the last session's, its rounds counting every session's
  outcome.measured.assign(programs.size(), 0);
  std::vector<std::string> warnings;
  const std::uint64_t seed = request.seed.value_or(drawn() % 1'000'000'000'000);
  int sessions = 0;       // those that kept a whole round
  double runner_cpu = 0;  // the runner's own processor time up to the last session's end
  for (int session = 1; session <= request.sessions; ++session) {
    if (session > 1 && !pause_before(session, request.sessions, request.pause, is_terminal(stderr)))
      break;
    plan.seed = session_seed(seed, session);
    char run_id[32];
    std::snprintf(run_id, sizeof run_id, "%016llx", static_cast<unsigned long long>(drawn()));
    const std::string session_started = session == 1 ? started : utc_now();
    const std::vector<Check> checks = check_machine(root, pinned, machine);
    std::vector<long long> before_session;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      Program& program = programs[i];
      before_session.push_back(program.whole);
      const std::string header = header_lines({run_id, session_started, plan, machine, pinned,
                                               checks, session, request.sessions},
                                              program, builds[i]) +
                                 own_lines[i];
      if (const std::string why = append(program, header); !why.empty()) {
        if (session == 1) {
          claimed.release(programs);
          return fail("cannot write " + program.file_path + ": " + why);
        }
        warnings.push_back("cannot write the header of session " + std::to_string(session) +
                           " to " + program.file_path + ": " + why +
                           "; the files end with session " + std::to_string(session - 1));
        break;
      }
    }
    const auto back_to_before_session = [&] {  // the files as they were before its header
      for (std::size_t i = 0; i < before_session.size(); ++i) {
        programs[i].whole = before_session[i];
        cut_back(programs[i]);
      }
    };
    if (!warnings.empty()) {
      back_to_before_session();
      break;
    }
    if (stop_requested() && session == 1) return stopped_with_nothing(programs, claimed);
    if (stop_requested()) {
      back_to_before_session();
      break;
    }
    if (session == 1)
      std::fprintf(stderr, "divbench-run: %s\n",
                   plan_line(request, programs.size(), pinned).c_str());

    const Watch watched = watch(root, pinned);
    plan.progress = is_terminal(stderr);
    plan.session = request.sessions > 1 ? "session " + std::to_string(session) + " of " +
                                              std::to_string(request.sessions) + ", "
                                        : "";
    const int rounds_before = outcome.rounds;
    std::vector<std::uint64_t> measured = outcome.measured;
    outcome = run_rounds(plan, programs);
    if (outcome.rounds == 0 && session > 1) {  // the files end with the session before
      back_to_before_session();
      outcome.rounds = rounds_before, outcome.measured = measured;
      break;
    }
    for (std::size_t i = 0; i < programs.size(); ++i) outcome.measured[i] += measured[i];
    sessions += outcome.rounds > 0;
    const std::vector<Check> during = found_while_running(root, pinned, watched, outcome, plan);
    // The warnings are in the files, which the verdict reads; here only those that a file
    // could not keep.
    const std::string ending = ending_lines(outcome, own_cpu_seconds() - runner_cpu, during);
    runner_cpu = own_cpu_seconds();
    for (Program& program : programs) {
      if (append(program, ending).empty()) continue;
      cut_back(program);  // the rounds stay whole, without the end lines
      warnings.push_back("cannot write the end lines of " + program.file_path +
                         ": it ends with its last whole round");
      for (const Check& c : during)
        if (c.warning) warnings.push_back(*c.warning);
    }
    outcome.rounds += rounds_before;
    if (outcome.interrupted || !outcome.fault.empty() || !warnings.empty()) break;
  }
  outcome.interrupted = stop_requested();
  for (Program& program : programs)
    if (std::fclose(program.file) != 0) warnings.push_back("cannot close " + program.file_path);
  for (Program& program : programs) program.file = nullptr;

  if (!outcome.fault.empty()) fail(outcome.fault);
  const int stopped = outcome.interrupted ? 128 + outcome.interrupted : 0;
  const std::string rounds =
      (request.sessions > 1
           ? std::to_string(sessions) + (sessions == 1 ? " session, " : " sessions, ")
           : "") +
      std::to_string(outcome.rounds) + (outcome.rounds == 1 ? " whole round" : " whole rounds");
  if (outcome.rounds == 0 && outcome.interrupted) return stopped_with_nothing(programs, claimed);
  if (outcome.rounds == 0) {
    claimed.release(programs);
    std::fputs("divbench-run: stopped; no whole round was kept, so there is no verdict and no"
               " file is left\n",
               stderr);
    return 1;
  }
  if (!outcome.fault.empty() || outcome.interrupted)
    std::fprintf(stderr, "divbench-run: %s after %s, kept in %s; the verdict is on %s\n",
                 outcome.interrupted ? "stopped by a signal" : "stopped by the fault",
                 rounds.c_str(), request.directory.c_str(), outcome.rounds == 1 ? "it" : "them");
  std::string unmeasured;
  for (std::size_t i = 0; i < programs.size(); ++i)
    if (outcome.measured[i] == 0) unmeasured += (unmeasured.empty() ? "" : ", ") + programs[i].name;
  const int status = verdict(request, programs, warnings, claimed);
  if (!unmeasured.empty())
    return fail("no run of " + unmeasured + " measured anything: every count is at or below 0");
  if (!outcome.fault.empty()) return 1;
  return status ? status : stopped;
}
