// SPDX-License-Identifier: MIT
// The runs file's lines, written and read back by its one room: what the runner writes the
// summary reads as the same figures; a figure read back comes from its own key, not a sentence,
// and files written before a key was added still read.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "runs_file/runs_file.h"

namespace {

// Cuts the line's last character, its newline, before splitting it, so the line must end in one.
// The value is a view into the line; returning it as a string lets it outlive a line built in the
// same expression.
std::string value_of(const std::string& line) {
  std::string_view key, value;
  EXPECT_TRUE(runs_file::key_value(std::string_view(line).substr(0, line.size() - 1), key, value));
  return std::string(value);
}

TEST(RunsFile, RoundLinesReadBackAsWritten) {
  const std::string line = runs_file::round_line(12, 2, 3, "1.1732");
  EXPECT_EQ(line, "# round: 12 position: 2/3 cycles-per-tick: 1.1732\n");
  runs_file::RoundLine round;
  // An empty string means the line was read, anything else says what was wrong. The 10 is the
  // highest figure accepted: 1.1732 passes, while 11 is refused below.
  ASSERT_EQ(runs_file::parse_round(value_of(line), 10, round), "");
  EXPECT_EQ(round.k, 12u);
  EXPECT_EQ(round.p, 2u);
  EXPECT_EQ(round.m, 3u);
  EXPECT_EQ(round.figure, 1.1732);
  // A figure of "none" is a good line without a number. The same object is read into again, so the
  // 1.1732 left from the first read has to be cleared.
  ASSERT_EQ(runs_file::parse_round(value_of(runs_file::round_line(1, 1, 1, "none")), 10, round), "");
  EXPECT_FALSE(round.figure);
  // One rule broken in each: round 0, position 2 of 1, a negative figure, one above the limit, a
  // wrong key word, text after the figure.
  for (const char* wrong : {"0 position: 1/1 cycles-per-tick: 1.2", "1 position: 2/1 cycles-per-tick: 1.2",
                            "1 position: 1/1 cycles-per-tick: -1", "1 position: 1/1 cycles-per-tick: 11",
                            "1 place: 1/1 cycles-per-tick: 1.2", "1 position: 1/1 cycles-per-tick: 1.2 x"})
    EXPECT_NE(runs_file::parse_round(wrong, 10, round), "") << wrong;
}

TEST(RunsFile, AWarningIsMarkedAndFoundAgain) {
  const std::string warned = runs_file::finding_line("hypervisor", "yes", "a hypervisor runs it");
  EXPECT_EQ(warned, "# hypervisor: yes (warning: a hypervisor runs it)\n");
  EXPECT_EQ(runs_file::warning_in(value_of(warned)), "a hypervisor runs it");
  const std::string plain = runs_file::finding_line("hypervisor", "no", std::nullopt);
  EXPECT_EQ(plain, "# hypervisor: no\n");
  EXPECT_FALSE(runs_file::warning_in(value_of(plain)));
  // The share is the leading percentage over 100, exactly 0.125 here; the CPU's number and the
  // warning after it do not disturb it.
  EXPECT_EQ(runs_file::share_of("12.5% of CPU 3's time (warning: other work)"), 0.125);
  EXPECT_FALSE(runs_file::share_of("not available"));
}

TEST(RunsFile, TheWarmUpComesFromItsKeyOrAnOlderFilesSentence) {
  const std::string sentence = "300 rounds after 2 warm-up rounds";
  const std::string reworded = "300 rounds, and before them 5 rounds to warm up";
  const std::string warmup = "5";
  // the key decides, however the sentence reads
  EXPECT_EQ(runs_file::warmup_of(&warmup, &reworded), 5u);
  // Key and sentence disagree here, 5 against 2, so this shows which one wins.
  EXPECT_EQ(runs_file::warmup_of(&warmup, &sentence), 5u);
  // a file written before the key: the sentence it wrote
  EXPECT_EQ(runs_file::warmup_of(nullptr, &sentence), 2u);
  const std::string one = "12 rounds after 1 warm-up round";
  EXPECT_EQ(runs_file::warmup_of(nullptr, &one), 1u);
  // Without the key, a sentence in other words gives nothing, rather than a guess at its 300 or 5.
  EXPECT_FALSE(runs_file::warmup_of(nullptr, &reworded));
  EXPECT_FALSE(runs_file::warmup_of(nullptr, nullptr));
}

TEST(RunsFile, TheDividerReadsBackAsWritten) {
  const std::string value = runs_file::divider_value("divsd", 4.78417);
  // Four decimals are kept, so 4.78417 comes back as 4.7842, not as the number given.
  EXPECT_EQ(value, "divsd 4.7842");
  const auto divider = runs_file::parse_divider(value);
  ASSERT_TRUE(divider);
  EXPECT_EQ(divider->form, "divsd");
  EXPECT_EQ(divider->throughput, 4.7842);
  // A form may hold a space itself, so the throughput is what follows the last one.
  EXPECT_EQ(runs_file::parse_divider("vdivpd ymm 9.0000")->form, "vdivpd ymm");
  for (const char* wrong : {"divsd", "divsd -1", "divsd 0", " 4.0", "divsd 4.0x"})
    EXPECT_FALSE(runs_file::parse_divider(wrong)) << wrong;
}

TEST(RunsFile, ReportLines) {
  std::string_view label;
  std::int64_t count = 0;
  // The lowest count has no positive counterpart in 64 bits, so reading the digits first and
  // negating them after would overflow.
  EXPECT_EQ(runs_file::parse_report("float\t-9223372036854775808", label, count), "");
  EXPECT_EQ(label, "float");
  EXPECT_EQ(count, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(runs_file::parse_report("float 3", label, count), "fields separated by a space, not a tab");
  // One more than the highest signed count: refused, not wrapped to a negative one.
  EXPECT_EQ(runs_file::parse_report("float\t9223372036854775808", label, count),
            "count does not fit in 64 bits");
}

}  // namespace
