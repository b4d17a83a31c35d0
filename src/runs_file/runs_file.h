// SPDX-License-Identifier: MIT
// The file of runs that divbench-run writes, one a program, and that divbench-summary reads:
// its keys, its lines and their words, written and read here alone. A file is one session or
// several one after another, each a header of "# key: value" lines from "# run-id:" on, its
// rounds (a round's line, then the program's report lines, "float<TAB>N" and "Double<TAB>N"),
// and its end lines. A finding about the machine or the run may carry a warning for people,
// "# key: found (warning: TEXT)"; no program reads a sentence back: every figure a program
// reads has a key of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runs_file {

// The keys a program reads back.
inline constexpr std::string_view run_id = "run-id";    // each session's own; begins it
inline constexpr std::string_view seed = "seed";        // of the rounds' shuffled orders
inline constexpr std::string_view warmup = "warmup";    // rounds drawn and thrown away first
inline constexpr std::string_view rounds = "rounds";    // the stop rule, in words
inline constexpr std::string_view round = "round";      // a round's line
inline constexpr std::string_view build = "build";      // how the program was built
inline constexpr std::string_view divider = "divider";  // "FORM FIGURE", as divbench-costs gave it
inline constexpr std::string_view pinned_cpu = "pinned-cpu";
inline constexpr std::string_view other_work = "other-work";  // "12.5% of CPU 3's time ..."
inline constexpr std::string_view steal = "steal";            // likewise
inline constexpr std::string_view session = "session";        // "I of K"

// "# key: value\n".
std::string line(std::string_view key, std::string_view value);
// A finding's line: "# key: found\n", with " (warning: TEXT)" before the line end where it has one.
std::string finding_line(std::string_view key, std::string_view found,
                         const std::optional<std::string>& warning);
// The warning a finding's value carries, or none.
std::optional<std::string> warning_in(std::string_view value);
// "warmup: W"'s W, or in a file written before that key, W of the "rounds: ... after W warm-up
// rounds" sentence; none when neither reads.
std::optional<std::uint64_t> warmup_of(const std::string* warmup_value,
                                       const std::string* rounds_value);

// A round's line: "# round: K position: P/M cycles-per-tick: R", R the clock's figure as
// divbench-clock printed it, or "none".
std::string round_line(std::uint64_t k, std::uint32_t p, std::uint32_t m, std::string_view figure);
struct RoundLine {
  std::uint64_t k = 0;
  std::uint32_t p = 0, m = 0;
  std::optional<double> figure;  // none for "none"
};
// The value of a round's line, after "round:": "" when it reads, otherwise what is wrong.
// `most_figure` bounds the clock's figure.
std::string parse_round(std::string_view value, double most_figure, RoundLine& parsed);

// The divider's value, "divsd 4.0100"; and its form and figure back, a decimal above 0.
std::string divider_value(std::string_view form, double figure);
struct Divider {
  std::string form;
  double throughput;
};
std::optional<Divider> parse_divider(std::string_view value);

// The leading share of a finding's value, "12.5% of CPU 3's time": 0.125; or none.
std::optional<double> share_of(std::string_view value);

// A decimal of digits with at most one point among them, as divbench-clock prints one (a round's
// figure), within [low, high] (above low when `above`).
std::optional<double> decimal(std::string_view text, double low, bool above, double high);

// A comment line, "# key: value": its key and value, without the white space around them; false
// for a comment that is no such line.
bool key_value(std::string_view line, std::string_view& key, std::string_view& value);

// A report line, "LABEL<TAB>COUNT": "" when it reads, with its label and count; otherwise what
// is wrong with it. A label is UTF-8 text without white space or control characters; a count a
// signed decimal of 64 bits.
std::string parse_report(std::string_view line, std::string_view& label, std::int64_t& count);

}  // namespace runs_file
