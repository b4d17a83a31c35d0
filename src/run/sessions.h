// SPDX-License-Identifier: MIT
// The sessions of one run of divbench-run, one after another, each a whole one-session block in
// every program's file: its header, its rounds and its end lines, a pause between them.
#pragma once

#include <string>
#include <vector>

#include "run/costs_step.h"
#include "run/files.h"
#include "run/options.h"
#include "run/rounds.h"

namespace run {

struct SessionsDone {
  Outcome outcome;  // the last session's, its rounds counting every session's
  int sessions = 0;  // those that kept a whole round
  std::vector<std::string> warnings;  // what a file could not keep
};

// Runs the sessions the request asks for, `started` the first's start: -1 to go on to the
// verdict, or the exit status.
int run_sessions(Request& request, int pinned, const std::string& started,
                 std::vector<Program>& programs, Claimed& claimed, const CostsStep& costs,
                 SessionsDone& done);

}  // namespace run
