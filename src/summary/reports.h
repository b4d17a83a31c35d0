// SPDX-License-Identifier: MIT
// Reading divbench reports: lines LABEL<TAB>COUNT, kept per label in first-seen order, and the
// paired runs, a "float" line whose next report line is a "Double" line. Lines that begin with
// '#' are comments: "# key: value" ones are the input's metadata, as divbench-run writes it, and
// "# round: ..." ones mark its rounds. Shared with divbench-run, which reads its own files so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "summary/statistics.h"

namespace summary {

// Looks labels up by std::string_view without making a std::string of each.
struct LabelHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view label) const {
    return std::hash<std::string_view>{}(label);
  }
};
using LabelIndex = std::unordered_map<std::string, std::size_t, LabelHash, std::equal_to<>>;

struct Series {
  std::string label;
  Counts counts;
  // The clock figure of each count's round, NaN for a count outside one or of a round without
  // a figure; empty while no round has had one, as in every file but divbench-run's.
  std::vector<double> figures;
  // Where each of the group's sessions begins among the counts, one entry a session: session u
  // holds counts[starts[u]] up to the next session's start.
  std::vector<std::size_t> starts;
};

// The reports of one input, or of several inputs pooled.
struct Group {
  std::string file;            // as the command line names it; empty when inputs are pooled
  std::vector<Series> series;  // in first-seen order
  std::vector<double> ratios;  // Double / float of every run whose two counts are above 0
  Signs ratio_signs;           // how many of those are below and above 1, on the counts
  LabelIndex index;            // label: its place in series
  std::uint64_t unpaired = 0;  // runs left out of the ratios for a count at or below 0
  // The sessions the runs come from, in the order read: one per input, and one more at each
  // "# run-id:" line after an input's first, as divbench-run starts every session's header
  // with one and a file of several sessions holds them one after another.
  std::size_t sessions = 0;
  std::vector<std::size_t> ratio_starts;  // where each session begins among the ratios
};

// One session of an input: its header's metadata, the first line of each key, and where its
// rounds begin among the input's.
struct InputSession {
  std::vector<std::pair<std::string, std::string>> metadata;
  std::size_t first_round = 0;
  const std::string* value(std::string_view key) const;  // the metadata's value, or null
};

// What one input says of itself in its comments.
struct Input {
  std::string name;  // as the command line names it, "stdin" for standard input
  std::vector<std::pair<std::string, std::string>> metadata;  // the first line of each key
  std::uint64_t rounds = 0;                                   // "# round:" lines
  std::vector<std::uint64_t> round_numbers;                   // their K, rising
  std::vector<std::uint32_t> positions, places;  // their P and M: the input's place of M
  std::vector<double> cycles_per_tick;                        // the figures those lines carry
  std::vector<std::string> warnings;  // of a file cut short: what was kept or left out
  std::vector<InputSession> sessions;  // at least one once read; the first's metadata above
  const std::string* value(std::string_view key) const;  // the metadata's value, or null
};

// An input's sessions: those it read, or one of its metadata for an input made by hand.
std::vector<InputSession> sessions_of(const Input& input);

// A line that cannot be summarised: what is wrong, and where.
struct BadLine {
  std::string what;
  std::string text;
  std::uint64_t line;
};

// The longest line read, without its line end; a longer one is refused wherever it falls.
constexpr std::size_t max_line = 64 * 1024;

// Reads the report lines of one input into `group` and its comments into `input`; runs pair
// within this input only. A label is UTF-8 text without white space or control characters. A
// UTF-8 byte-order mark at the start is skipped. A round's line is "# round: K position: P/M
// cycles-per-tick: R", K rising from line to line within a session and at least 1, 1 <= P <= M,
// R a decimal above 0 or "none". A "# run-id:" line after the input's first begins a session. Returns false with `bad` filled for a malformed line; a read error leaves
// ferror(in) set. A last line without a line end is the mark of a file cut short, since
// divbench-run ends every line: kept with a warning when it reads, left out with one when it
// does not, and so is a round's line left at the end without runs.
bool read_reports(std::FILE* in, Group& group, Input& input, BadLine& bad);

// The offending text as an error message shows it: unprintable bytes escaped, and cut to at
// most 60 characters, the last three "..." when anything is cut.
std::string shown(std::string_view text);

}  // namespace summary
