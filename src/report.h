// SPDX-License-Identifier: MIT
// The programs' reports: divbench's line per pass, divbench-clock's figures, and a verdict on
// whether it was all written. Shared by divbench and divbench-clock.
#pragma once

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Writes "label<TAB>count<LF>", the count read as a signed 64-bit number, so that a stop
// reading below its start reading shows as a negative count rather than a huge one.
inline void write_report_line(std::FILE* out, const char* label, std::uint64_t count) {
  std::fprintf(out, "%s\t%" PRId64 "\n", label, static_cast<std::int64_t>(count));
}

// Writes "whole.dddd<LF>", a figure kept in ten-thousandths, 0 or above and below 2^31.
inline void write_figure(std::FILE* out, std::int64_t ten_thousandths) {
  const int figure = static_cast<int>(ten_thousandths);
  std::fprintf(out, "%d.%04d\n", figure / 10000, figure % 10000);
}

// Writes "median M lowest L highest H<LF>", three such figures, each after its label: a script
// reads the figure after the word it wants.
inline void write_figures(std::FILE* out, std::int64_t median, std::int64_t lowest,
                          std::int64_t highest) {
  const int m = static_cast<int>(median), l = static_cast<int>(lowest),
            h = static_cast<int>(highest);
  std::fprintf(out, "median %d.%04d lowest %d.%04d highest %d.%04d\n", m / 10000, m % 10000,
               l / 10000, l % 10000, h / 10000, h % 10000);
}

// Flushes the report (or what `what` names) and returns the exit status: 0 when every line
// reached `out`, otherwise 1 after one line on stderr, so that a lost report is never mistaken
// for a measurement.
inline int finish_report(std::FILE* out, const char* program = "divbench",
                         const char* what = "the report") {
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", program, what, std::strerror(errno));
  return 1;
}
