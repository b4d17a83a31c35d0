// SPDX-License-Identifier: MIT
// Reading divbench reports: lines LABEL<TAB>COUNT, kept per label in first-seen order, and the
// paired runs, a "float" line whose next report line is a "Double" line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "statistics.h"

struct Series {
  std::string label;
  Counts counts;
};

// The reports of one input, or of several inputs pooled.
struct Group {
  std::string file;            // as the command line names it; empty when inputs are pooled
  std::vector<Series> series;  // in first-seen order
  std::vector<double> ratios;  // Double / float of every run whose two counts are above 0
  std::map<std::string, std::size_t, std::less<>> index;  // label: its place in series

  Series* find(std::string_view label);
};

// A line that cannot be summarised: what is wrong, and where.
struct BadLine {
  std::string what;
  std::string text;
  std::uint64_t line;
};

// Reads the report lines of one input into `group`; runs pair within this input only. Returns
// false with `bad` filled for a malformed line; a read error leaves ferror(in) set.
bool read_reports(std::FILE* in, Group& group, BadLine& bad);

// The offending text as an error message shows it: unprintable bytes escaped, and cut to at
// most 60 characters, the last three "..." when anything is cut.
std::string shown(std::string_view text);
