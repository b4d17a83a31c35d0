// SPDX-License-Identifier: MIT
#include "run/rounds.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "summary/analysis.h"
#include "launch/judge.h"
#include "launch/process.h"
#include "run/record.h"
#include "summary/reports.h"
#include "runs_file/runs_file.h"
#include "run/stop_rule.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

// divbench-clock's figure, "1.1732", or "" when its output is not one.
std::string clock_figure(const std::string& out) {
  std::string figure = out;
  while (!figure.empty() && (figure.back() == '\n' || figure.back() == '\r')) figure.pop_back();
  const std::size_t point = figure.find('.');
  const bool digits =
      !figure.empty() && figure.find_first_not_of("0123456789.") == std::string::npos;
  // Exactly four decimals are required: in "1.1732" the point is at 1 and 6 - 1 is 5, the point
  // and its four digits. The search for a second point refuses "1.2.34", which passes the length
  // test.
  return digits && point != std::string::npos && point > 0 && figure.size() - point == 5 &&
                 figure.find('.', point + 1) == std::string::npos
             ? figure
             : "";
}

// The steady clock is used so that setting the system's time during a run neither ends the rounds
// early nor stretches them.
double seconds_since(std::chrono::steady_clock::time_point then) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// Rounds to the nearest second before splitting, so 89.6 gives "1:30" and never a ":60". Hours are
// not split off: 3600 gives "60:00".
std::string minutes(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// Whether the precision is reached on the programs' files as they stand.
bool reached_in_files(const std::vector<Program>& programs, const Plan& plan, int rounds,
                      PrecisionStop& stop) {
  // Judges the precision on what was really written, by reading every file back from its start.
  // This relies on append() having flushed the round. A file that cannot be opened or read, or has
  // no series, counts as not reached, so the rounds go on.
  std::vector<Group> groups(programs.size());
  std::vector<Input> inputs(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::FILE* in = std::fopen(programs[i].file_path.c_str(), "rb");
    if (!in) return false;
    BadLine bad;
    groups[i].file = inputs[i].name = programs[i].name;
    const bool read = read_reports(in, groups[i], inputs[i], bad);
    std::fclose(in);
    if (!read || groups[i].series.empty()) return false;
  }
  Options options;
  options.threshold = plan.threshold;
  options.test = plan.test;
  return stop.reached(groups, std::move(inputs), options, rounds);
}

}  // namespace

// A round asks the clock, runs the programs in their drawn order while holding their lines in
// memory, and only then writes, so a fault or signal in the middle of a round leaves the files
// untouched. The tests for precision and time come after the write and so see whole rounds.
Outcome run_rounds(const Plan& plan, std::vector<Program>& programs) {
  Outcome outcome;
  PrecisionStop stop(plan.precision);
  outcome.measured.assign(programs.size(), 0);
  Server clock;  // divbench-clock --serve, beside the rounds on the same processor
  if (!plan.clock.empty()) {
    if (const std::string why = clock.start(plan.clock, "--serve"); !why.empty()) {
      outcome.fault = "divbench-clock (" + plan.clock + ") could not start: " + why;
      return outcome;
    }
  }
  std::mt19937_64 random(plan.seed);
  const auto started = std::chrono::steady_clock::now();
  const std::size_t m = programs.size();
  long long runs_done = 0;
  // The clock counts as one more run per round: 2 programs with a clock, 2 warm-up rounds and 300
  // rounds make 302 * 3 = 906.
  const long long runs_planned = static_cast<long long>(plan.warmup + plan.runs) *
                                 static_cast<long long>(m + !plan.clock.empty());
  // Warm-up rounds have numbers below 1: with 2 of them the loop starts at -1, shown as "warm-up
  // round 1", and round 1 is the first that is kept.
  for (int round = 1 - plan.warmup; round <= plan.runs && !stop_requested(); ++round) {
    const std::string where = round < 1 ? "warm-up round " + std::to_string(round + plan.warmup)
                                        : "round " + std::to_string(round);
    if (plan.progress) {
      const double taken = seconds_since(started);
      // The mean time per run so far, times the runs to come; before the first run there is no
      // mean, and the line shows "?" unless a time limit is set.
      double left = runs_done ? taken / static_cast<double>(runs_done) *
                                    static_cast<double>(runs_planned - runs_done)
                              : 0;
      const bool timed = plan.max_time > 0;  // the time left is known, or bounds the estimate
      if (timed) left = runs_done ? std::min(left, plan.max_time - taken) : plan.max_time - taken;
      const std::string of = round < 1    ? " of " + std::to_string(plan.warmup)
                             : plan.fixed ? " of " + std::to_string(plan.runs)
                             : timed      ? ""
                                          : " of " + std::to_string(plan.runs) + " at most";
      std::fprintf(stderr, "\rdivbench-run: %s%s%s, %s so far, %s%s left\033[K",
                   plan.session.c_str(), where.c_str(), of.c_str(), minutes(taken).c_str(),
                   runs_done && !timed ? "about " : "",
                   runs_done || timed ? minutes(std::max(left, 0.0)).c_str() : "?");
      std::fflush(stderr);
    }
    std::string figure = "none";
    if (!plan.clock.empty()) {
      const Ran ran = clock.ask(plan.timeout);
      ++runs_done;
      // An answer is output without a newline and with nothing on stderr. The fault below tells
      // three cases apart: an answer that is no figure, a clean exit without an answer, and
      // anything else, which judge() words.
      const bool answered = ran.end == Ran::End::exited && ran.err.empty() && !ran.out.empty() &&
                            ran.out.find('\n') == std::string::npos;
      figure = answered ? clock_figure(ran.out) : "";
      if (figure.empty()) {
        std::int64_t unused[2];
        const std::string fault = judge(ran, plan.timeout, unused);
        outcome.fault = where + ": divbench-clock (" + plan.clock + ") " +
                        (answered ? "printed no figure: " + quoted(ran.out)
                         : ran.end == Ran::End::exited && ran.status == 0 && ran.err.empty()
                             ? "ended without a figure: " + quoted(ran.out)
                             : fault);
        break;
      }
      // "none" also keeps the zero out of cycles_per_tick further down.
      if (figure == "0.0000") figure = "none";  // its count was at or below 0
    }
    // Warm-up rounds draw from the generator too, so repeating a run's orders takes the same
    // warm-up count as well as the same seed.
    const std::vector<std::size_t> order = round_order(m, random);
    std::vector<std::string> lines(m);
    std::vector<std::uint64_t> measured(m);
    bool whole = true;
    for (std::size_t place = 0; place < m; ++place) {
      const Program& program = programs[order[place]];
      const Ran ran = run_program(program.path, plan.timeout);
      ++runs_done;
      std::int64_t counts[2] = {0, 0};
      if (const std::string fault = judge(ran, plan.timeout, counts); !fault.empty()) {
        outcome.fault = where + ": " + program.name + " (" + program.path + ") " + fault;
        break;
      }
      // Stored under the program's own index, not its place, so that lines[i] belongs to
      // programs[i] when written; the place, from 1, goes into the round line.
      lines[order[place]] =
          runs_file::round_line(static_cast<std::uint64_t>(round), static_cast<std::uint32_t>(place + 1),
                                static_cast<std::uint32_t>(m), figure) +
          "float\t" + std::to_string(counts[0]) + "\nDouble\t" + std::to_string(counts[1]) + "\n";
      if (round > 0) outcome.not_positive += (counts[0] <= 0) + (counts[1] <= 0);
      measured[order[place]] = counts[0] > 0 && counts[1] > 0;
      // A signal during the round's last program does not spoil the round: all its runs are done,
      // so it is still written, and the loop's condition ends the rounds.
      if (stop_requested() && place + 1 < m) {
        whole = false;
        break;
      }
    }
    if (!outcome.fault.empty() || !whole) break;
    // Comes after the fault check, so a program that fails while warming up still ends the run.
    if (round < 1) continue;  // warm-up: thrown away
    for (std::size_t i = 0; i < m && outcome.fault.empty(); ++i) {
      if (const std::string why = append(programs[i], lines[i]); !why.empty()) {
        outcome.fault = where + ": cannot write " + programs[i].file_path + ": " + why;
        for (Program& program : programs) cut_back(program);  // none keeps the round
      }
    }
    if (!outcome.fault.empty()) break;
    ++outcome.rounds;
    for (std::size_t i = 0; i < m; ++i) outcome.measured[i] += measured[i];
    if (figure != "none") outcome.cycles_per_tick.push_back(std::strtod(figure.c_str(), nullptr));
    if (plan.precision > 0 && outcome.rounds >= first_look) {
      const bool reached = reached_in_files(programs, plan, outcome.rounds, stop);
      // Copied whether or not the precision is reached, so the outcome has the latest widths even
      // when something else stops the rounds.
      outcome.widest = stop.widest().half_width, outcome.widest_of = stop.widest().of;
      if (reached) {
        outcome.stopped = "precision";
        break;
      }
    }
    // The time includes the warm-up, but warm-up rounds never get this far, so at least one kept
    // round is written before the limit can stop anything.
    if (plan.max_time > 0 && seconds_since(started) >= plan.max_time) {
      outcome.stopped = "max-time";
      break;
    }
  }
  if (plan.progress) std::fputs("\r\033[K", stderr);
  outcome.interrupted = stop_requested();
  // A reason set in the loop stands. Otherwise a signal outranks a fault, and running out of
  // rounds is "rounds" when their number was asked for and "max-runs" when it was only a bound.
  if (outcome.stopped.empty())
    outcome.stopped = outcome.interrupted      ? "signal"
                      : !outcome.fault.empty() ? "fault"
                      : plan.fixed             ? "rounds"
                                               : "max-runs";
  return outcome;
}

bool pause_before(int next, int sessions, double seconds, bool progress) {
  const auto started = std::chrono::steady_clock::now();
  std::string shown;
  // The time left is worked out from the start at each step, so sleeps that overrun do not add up.
  // With 0 seconds or fewer there is no wait.
  for (double left = seconds; left > 0 && !stop_requested();
       left = seconds - seconds_since(started)) {
    // Redrawn only when the text changes, about once a second and not at every 0.05 s step.
    if (progress && minutes(left) != shown) {
      shown = minutes(left);
      std::fprintf(stderr, "\rdivbench-run: pause before session %d of %d, %s left\033[K", next,
                   sessions, shown.c_str());
      std::fflush(stderr);
    }
    // Short steps, so that a signal ends the pause at once.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.05)));
  }
  if (progress) std::fputs("\r\033[K", stderr);
  return !stop_requested();
}

}  // namespace run
