// SPDX-License-Identifier: MIT
// The rounds: every program once a round, each in a fresh process, in an order shuffled afresh
// every round by a generator seeded with the run's seed, so that no build always goes first;
// divbench-clock once a round before them. Each round's lines go to the programs' files whole,
// flushed before the next round starts. Warm-up rounds run the same way and are thrown away.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "summary/choices.h"
#include "summary/round_order.h"

namespace run {

struct Program {
  std::string path, name;
  std::string file_path;      // NAME.txt
  std::FILE* file = nullptr;  // open, unbuffered, its header written
  long long whole = 0;        // the file's size at the end of its header or last whole round
};

struct Plan {
  int warmup = 2;
  int runs = 300;        // rounds, or the most of them when stopping on precision or time
  bool fixed = true;     // runs is the number asked for, not a bound
  double precision = 0;  // above 0: stop once every interval is within +- this
  double max_time = 0;   // above 0: stop after the round that passes this many seconds
  std::uint64_t seed = 0;
  std::string clock;  // divbench-clock's path, or "" for none
  double timeout = 60;
  bool progress = false;    // one line on stderr, updated in place
  double threshold = 0.01;  // for the verdict that the precision is judged on
  summary::PairedTest test = summary::PairedTest::flips;  // the verdict's test of runs paired by round
  std::string session;      // "session 2 of 3, " at the start of the progress line, or ""
};

struct Outcome {
  int rounds = 0;                       // whole rounds written
  std::vector<double> cycles_per_tick;  // each round's clock figure
  std::uint64_t not_positive = 0;       // runs with a count at or below 0
  std::vector<std::uint64_t> measured;  // per program, runs whose two counts are above 0
  int interrupted = 0;                  // the signal that stopped the rounds, or 0
  std::string fault;                    // what stopped them otherwise, or ""
  double widest = 0;      // with a precision: the widest interval's half-width at the last look
  std::string widest_of;  // what that interval estimates
  std::string stopped;    // why: rounds, precision, max-time, max-runs, signal or fault
};

// Runs the rounds of `plan` for `programs`, whose files are open. Stops at a fault, or after the
// current run when SIGINT or SIGTERM arrives. A round that cannot be written whole is cut off
// every file, which then ends with the last whole round.
Outcome run_rounds(const Plan& plan, std::vector<Program>& programs);

// The pause before session `next` of `sessions`: `seconds` of waiting, ended early by SIGINT or
// SIGTERM, with the session and the time left on stderr when `progress`. False when a signal
// ended it.
bool pause_before(int next, int sessions, double seconds, bool progress);

}  // namespace run
