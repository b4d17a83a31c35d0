// SPDX-License-Identifier: MIT
// How a program that the runner or divbench-costs started ended, in words, and whether a run of
// divbench gave a report: what both programs say of the processes they start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launch/process.h"

namespace launch {

// The text as a message quotes it: at most 60 characters, control characters escaped.
std::string quoted(std::string_view text);

// How a run ended when it did not exit with status 0, or "": "could not start: ...", "ran
// longer than 60 s and was killed", "was killed by signal 6 (Aborted)", "exited with status 3",
// "was stopped by a signal to this program".
std::string failed_end(const Ran& ran, double timeout);
// What went wrong with a run of divbench, or "": a run must exit with 0, write nothing on
// stderr and print a divbench report, whose two counts it gives.
std::string judge(const Ran& ran, double timeout, std::int64_t counts[2]);

}  // namespace launch
