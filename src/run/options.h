// SPDX-License-Identifier: MIT
// divbench-run's command line: GNU options, read as getopt_long reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/rounds.h"

namespace run {

struct Request {
  std::vector<std::string> names, paths;  // as given: names may be none
  Plan plan;
  bool clock = true;
  // divbench-costs before round 1: the divider alone, its whole table (--costs), or not at all
  // (--no-costs).
  enum class Costs { divider, table, none } costs = Costs::divider;
  std::optional<std::uint64_t> seed;
  std::optional<int> cpu;
  std::string directory;  // "" for a new one
  std::string format = "table";
  bool wide = false;  // text lines as long as they are, not fitted to 100 columns
  int sessions = 1;   // sessions one after another, each with its own seed and run-id
  double pause = 20;  // seconds from the end of one session to the start of the next
};

// Reads the command line into `request`. Returns -1 to go on, or the exit status after the help,
// the version or a usage error.
int parse_command_line(int argc, char** argv, Request& request);

// The programs to run, their names and the clock, as the request and the runner's own place
// `self` say: -1 to go on, or the status of a usage error.
int resolve_request(Request& request, const std::string& self);

// Prints a usage error and returns its status, 2.
int usage_error(const std::string& message);

}  // namespace run
