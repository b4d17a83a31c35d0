// SPDX-License-Identifier: MIT
#include "summary/reports.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "summary/command_line.h"
#include "runs_file/runs_file.h"

namespace summary {

std::string shown(std::string_view text) {
  std::string all;
  std::size_t keep = 0;  // how much of `all` fits before "..." when it has to be cut
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    char escape[8];
    if (c == '\\' || c == '"') {
      std::snprintf(escape, sizeof escape, "\\%c", c);
    } else if (c == '\t') {
      std::snprintf(escape, sizeof escape, "\\t");
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
    } else {
      std::snprintf(escape, sizeof escape, "%c", c);
    }
    all += escape;
    if (all.size() <= 57) keep = all.size();
  }
  return all.size() <= 60 ? all : all.substr(0, keep) + "...";
}

namespace {

// The label's series, found among the first few by a plain scan (a run has two labels).
Series& series_of(Group& group, std::string_view label) {
  for (std::size_t i = 0; i < group.series.size() && i < 4; ++i)
    if (group.series[i].label == label) return group.series[i];
  auto found = group.index.find(label);
  if (found == group.index.end()) {
    found = group.index.emplace(std::string(label), group.series.size()).first;
    // a label first seen in a later session has no counts in the earlier ones
    group.series.push_back({std::string(label), {}, {}, std::vector<std::size_t>(group.sessions, 0)});
  }
  return group.series[found->second];
}

// A session begins: in the input, and in the group, whose series and ratios mark where.
void begin_session(Group& group, Input& input) {
  input.sessions.push_back({{}, input.round_numbers.size()});
  ++group.sessions;
  for (Series& series : group.series) series.starts.push_back(series.counts.size());
  group.ratio_starts.push_back(group.ratios.size());
}

// Whether a comment line is a round's: "# round: ...".
bool is_round_line(std::string_view line) {
  std::string_view key, value;
  return runs_file::key_value(line, key, value) && key == runs_file::round;
}

// A comment line: "# key: value" adds to the metadata, unless the key is there already; a
// round's line counts a round and keeps its figure. Other comments say nothing to the summary.
// "" or what is wrong with a round's line.
std::string read_comment(std::string_view line, Input& input, Group& group) {
  std::string_view key, value;
  if (!runs_file::key_value(line, key, value)) return "";
  if (key == runs_file::round) {
    runs_file::RoundLine round;
    if (std::string what = runs_file::parse_round(value, most_cycles_per_tick, round);
        !what.empty())
      return what;
    const std::uint64_t k = round.k;
    if (input.round_numbers.size() > input.sessions.back().first_round &&
        k <= input.round_numbers.back())
      return k == input.round_numbers.back()
                 ? "round " + std::to_string(k) + " again"
                 : "round " + std::to_string(k) + " after round " +
                       std::to_string(input.round_numbers.back()) + ": rounds out of order";
    ++input.rounds;
    input.round_numbers.push_back(k);
    input.positions.push_back(round.p), input.places.push_back(round.m);
    if (round.figure) input.cycles_per_tick.push_back(*round.figure);
    return "";
  }
  if (key == runs_file::run_id && input.sessions.back().value(runs_file::run_id))
    begin_session(group, input);
  auto& metadata = input.sessions.back().metadata;
  for (const auto& [known, _] : metadata)
    if (known == key) return "";
  metadata.emplace_back(key, value);
  if (input.sessions.size() == 1) input.metadata.emplace_back(key, value);
  return "";
}

}  // namespace

namespace {

const std::string* value_of(const std::vector<std::pair<std::string, std::string>>& metadata,
                            std::string_view key) {
  for (const auto& [known, value] : metadata)
    if (known == key) return &value;
  return nullptr;
}

}  // namespace

const std::string* Input::value(std::string_view key) const { return value_of(metadata, key); }

std::vector<InputSession> sessions_of(const Input& input) {
  if (!input.sessions.empty()) return input.sessions;
  return {{input.metadata, 0}};
}
const std::string* InputSession::value(std::string_view key) const {
  return value_of(metadata, key);
}

bool read_reports(std::FILE* in, Group& group, Input& input, BadLine& bad) {
  std::vector<char> buffer(2 * max_line);
  std::size_t begin = 0, end = 0;
  std::uint64_t number = 0;
  bool at_eof = false;
  bool after_float = false;  // the last report line was "float", with this count
  std::int64_t float_count = 0;
  bool round_open = false;  // the last round's line has no report line after it yet
  double figure = std::numeric_limits<double>::quiet_NaN();  // the current round's clock figure
  std::size_t round_figure = 0;  // the figures kept before the last round's line
  begin_session(group, input);
  for (;;) {
    const char* start = buffer.data() + begin;
    auto newline = static_cast<const char*>(std::memchr(start, '\n', end - begin));
    if (!newline && !at_eof) {
      if (end - begin > max_line + 1) {  // too long: report its start, never hold the rest
        bad = {"line longer than 65536 bytes", std::string(start, 64), number + 1};
        return false;
      }
      std::memmove(buffer.data(), start, end - begin);
      end -= begin;
      begin = 0;
      const std::size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, in);
      end += got;
      at_eof = got == 0;
      if (at_eof && std::ferror(in)) return true;
      continue;
    }
    if (!newline && begin == end) break;  // end of input
    const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end - begin;
    begin += length + (newline ? 1 : 0);
    ++number;
    const bool cut = !newline;  // the last line, without its line end
    std::string_view line(start, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved on another system
    if (number == 1 && line.starts_with("\xef\xbb\xbf")) line.remove_prefix(3);  // a BOM
    if (line.size() > max_line) {  // however much of it the buffer happened to hold
      bad = {"line longer than 65536 bytes", std::string(line.substr(0, 64)), number};
      return false;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank
    const bool comment = line.front() == '#';
    const std::size_t figures_before = input.cycles_per_tick.size();
    const std::size_t sessions_before = input.sessions.size();
    const bool round_line = comment && is_round_line(line);
    std::string what;
    std::string_view label;
    std::int64_t count = 0;
    if (line.starts_with("\xef\xbb\xbf"))
      what = "a byte-order mark that does not begin the input";
    else if (round_line && round_open)
      what = "round " + std::to_string(input.round_numbers.back()) + " has no runs";
    else if (comment)
      what = read_comment(line, input, group);
    else
      what = runs_file::parse_report(line, label, count);
    if (!what.empty() && cut) {
      input.warnings.push_back(input.name + ": its last line, \"" + shown(line) +
                               "\", has no line end and does not read (" + what +
                               "): it is left out, as the end of a file cut short");
      break;
    }
    if (!what.empty()) {
      bad = {what, std::string(line.substr(0, 64)), number};
      return false;
    }
    if (cut)
      input.warnings.push_back(input.name +
                               ": its last line has no line end: the file may have been cut short");
    if (comment) {
      if (input.sessions.size() > sessions_before) after_float = false;  // no pair across them
      if (round_line) {
        round_open = true, round_figure = figures_before;
        figure = input.cycles_per_tick.size() > figures_before
                     ? input.cycles_per_tick.back()
                     : std::numeric_limits<double>::quiet_NaN();
      }
      continue;
    }
    round_open = false;
    Series& series = series_of(group, label);
    if (!std::isnan(figure) || !series.figures.empty()) {
      // the counts before the first figure had none
      series.figures.resize(series.counts.size(), std::numeric_limits<double>::quiet_NaN());
      series.figures.push_back(figure);
    }
    series.counts.push_back(count);
    if (after_float && label == "Double") {
      if (float_count > 0 && count > 0) {
        group.ratios.push_back(static_cast<double>(count) / static_cast<double>(float_count));
        group.ratio_signs.add(float_count, count);
      } else {
        ++group.unpaired;
      }
    }
    after_float = label == "float";
    float_count = count;
  }
  if (round_open) {  // a round's line at the end, its runs never written
    input.warnings.push_back(input.name + ": round " + std::to_string(input.round_numbers.back()) +
                             " at its end has no runs: it is left out, as a round cut short");
    --input.rounds;
    input.round_numbers.pop_back();
    input.positions.pop_back(), input.places.pop_back();
    input.cycles_per_tick.resize(round_figure);
  }
  return true;
}

}  // namespace summary
