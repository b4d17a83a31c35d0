// SPDX-License-Identifier: MIT
// divbench-costs once, before round 1 and on the same CPU: the divider's throughput, read from
// its JSON document (costs.json), for every file's header, and its table in costs.txt. What went
// wrong goes in the headers too, as the checks of the machine do.
#pragma once

#include <string>
#include <vector>

#include "run/files.h"
#include "machine/machine.h"
#include "run/options.h"
#include "run/rounds.h"

namespace run {

struct CostsStep {
  std::string divider;       // "divsd 4.0100", or "" when not measured
  std::vector<machine::Check> noted;  // what went wrong, for the headers
};

// Runs divbench-costs as the request asks (or not at all): -1 to go on, or the exit status.
int measure_divider(const Request& request, int pinned, std::vector<Program>& programs,
                    Claimed& claimed, CostsStep& step);

}  // namespace run
