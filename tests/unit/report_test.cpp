// SPDX-License-Identifier: MIT
// The report line's form for counts that no real run can be made to produce on demand.
#include "report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// The line as written to a binary temporary file, which every platform's C library has.
std::string report_line(const char* label, std::uint64_t count) {
  std::FILE* file = std::tmpfile();
  if (!file) return "no temporary file";
  write_report_line(file, label, count);
  std::rewind(file);
  char text[64] = {};
  const std::size_t size = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  return std::string(text, size);
}

TEST(ReportLine, WritesLabelTabSignedCountNewline) {
  struct Case {
    std::uint64_t count;
    const char* line;
  };
  const Case cases[] = {
      {0, "float\t0\n"},
      {262144, "float\t262144\n"},
      {(std::uint64_t{1} << 32) + 5, "float\t4294967301\n"},  // needs all 64 bits
      {std::numeric_limits<std::int64_t>::max(), "float\t9223372036854775807\n"},
      {std::numeric_limits<std::uint64_t>::max(), "float\t-1\n"},  // stop one tick below start
      {std::uint64_t{1} << 63, "float\t-9223372036854775808\n"},   // INT64_MIN
  };
  for (const Case& c : cases) EXPECT_EQ(report_line("float", c.count), c.line) << c.count;
}

TEST(ReportLine, KeepsTheLabelAsGiven) { EXPECT_EQ(report_line("Double", 7), "Double\t7\n"); }

}  // namespace
