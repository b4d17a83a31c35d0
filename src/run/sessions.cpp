// SPDX-License-Identifier: MIT
#include "run/sessions.h"

#include <cstdio>
#include <random>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "run/build_text.h"
#include "machine/machine.h"
#include "launch/process.h"
#include "run/record.h"
#include "runs_file/runs_file.h"
#include "run/stop_rule.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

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

int run_sessions(Request& request, int pinned, const std::string& started,
                 std::vector<Program>& programs, Claimed& claimed, const CostsStep& costs,
                 SessionsDone& done) {
  Plan& plan = request.plan;
  const std::string root = "/";
  const Machine machine = describe_machine(root);
  std::random_device entropy;
  const auto drawn = [&entropy] { return std::uint64_t{entropy()} << 32 | entropy(); };
  // What each program's header says of its build and the divider, the same in every session.
  std::vector<std::string> builds, own_lines;
  for (Program& program : programs) {
    builds.push_back(build_of(program.path));
    std::vector<Check> own = costs.noted;
    if (const auto warning = build_warning(program.name, builds.back()))
      own.push_back({"build-check", builds.back() == "unknown" ? "unknown" : "Debug", *warning});
    own_lines.push_back(finding_lines(own) +
                        (costs.divider.empty() ? "" : runs_file::line(runs_file::divider, costs.divider)));
  }

  // The sessions, one after another, each a whole one-session block in every file: its header,
  // its rounds and its end lines. Where a later session keeps no whole round, the files end
  // with the session before it.
  Outcome& outcome = done.outcome;
  outcome.measured.assign(programs.size(), 0);
  std::vector<std::string>& warnings = done.warnings;
  const std::uint64_t seed = request.seed.value_or(drawn() % 1'000'000'000'000);
  int& sessions = done.sessions;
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
    if (session == 1) say(plan_line(request, programs.size(), pinned), request.wide);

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
  return -1;
}

}  // namespace run
