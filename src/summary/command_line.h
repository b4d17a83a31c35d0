// SPDX-License-Identifier: MIT
// What divbench-summary and divbench-run read and say alike on their command lines.
#pragma once

#include <getopt.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runs_file/runs_file.h"

namespace summary {

// What getopt_long refused in the long option `arg`, said in a line: the options of
// `long_options` it could mean, or why the one it names cannot take it.
std::string refused(std::string_view arg, const option* long_options);

// A decimal of digits with at most one point among them, as divbench-clock prints one, within
// [low, high] (above low when `above`): the runs file's own.
using runs_file::decimal;

// Cycles per tick times the greatest ticks per division a count can make, 2^63 / 2^20, must
// stay a finite number: the most cycles per tick that --cycles-per-tick or a round's figure
// may give.
inline const double most_cycles_per_tick = std::numeric_limits<double>::max() / 0x1p43;

// Flushes stdout after the help or the version: 0 when all of it was written, else 1 after a
// message that `program` cannot write `what`.
int finish(const char* program, const char* what);

}  // namespace summary
