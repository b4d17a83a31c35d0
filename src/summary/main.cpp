// SPDX-License-Identifier: MIT
// divbench-summary: the distribution of many divbench reports, per label: runs, min, exact
// median, max, spread, interquartile range, far outliers and ticks per division; the
// Double/float ratio of paired runs with its interval; with --compare, each later file's counts
// against the first file's, paired by round where the files come from one divbench-run; and
// warnings where the runs drifted, held far outliers or left runs out.
//
//   for i in $(seq 50); do taskset -c 2 ./divbench; done | divbench-summary
//
#include <cstdio>

#include "summary/summarise.h"
#include "summary/summary_options.h"

int main(int argc, char** argv) {
  summary::SummaryRequest request;
  if (const int status = summary::parse_summary_command_line(argc, argv, request); status >= 0)
    return status;
  return summary::summarise_files(request.files, request.options, request.format, stdout, stderr,
                                  "divbench-summary");
}
