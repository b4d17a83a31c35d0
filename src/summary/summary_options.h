// SPDX-License-Identifier: MIT
// divbench-summary's command line: GNU options, read as getopt_long reads them.
#pragma once

#include <string>
#include <vector>

#include "summary/summarise.h"

namespace summary {

struct SummaryRequest {
  Options options;
  Format format = Format::table;
  std::vector<std::string> files;  // "-" for standard input, which is read when none is named
};

// Reads the command line into `request`. Returns -1 to go on, or the exit status after the help,
// the version or a usage error.
int parse_summary_command_line(int argc, char** argv, SummaryRequest& request);

}  // namespace summary
