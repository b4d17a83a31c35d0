// SPDX-License-Identifier: MIT
#include "reports.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "command_line.h"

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

// The length of the UTF-8 sequence that starts at text[i], or 0 when none does there: a lead
// byte and its continuation bytes, in the shortest form, of a code point that is not a
// surrogate and at most U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = byte(0);
  const std::size_t length = c < 0x80                 ? 1
                             : c >= 0xc2 && c <= 0xdf ? 2
                             : (c >> 4) == 0xe        ? 3
                             : c >= 0xf0 && c <= 0xf4 ? 4
                                                      : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(k) >> 6) != 2) return 0;
  if (length == 3 && ((c == 0xe0 && byte(1) < 0xa0) || (c == 0xed && byte(1) >= 0xa0))) return 0;
  if (length == 4 && ((c == 0xf0 && byte(1) < 0x90) || (c == 0xf4 && byte(1) >= 0x90))) return 0;
  return length;
}

// Parses one line (without its newline) into a label and a count; "" when it is fine,
// otherwise what is wrong with it, the first fault in the order checked here.
std::string parse_checked(std::string_view line, std::string_view& label, std::int64_t& count) {
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    const std::size_t length = utf8_length(line, i);
    // C0 and C1 controls and DEL; the tab alone separates the fields
    const bool control =
        (c < 0x20 && c != '\t') || c == 0x7f ||
        (c == 0xc2 && length == 2 && static_cast<unsigned char>(line[i + 1]) < 0xa0);
    if (control || length == 0) {
      char what[64];
      std::snprintf(what, sizeof what, "%s 0x%02x at byte %zu",
                    control ? "control character" : "byte not in UTF-8 text", c, i + 1);
      return what;
    }
    i += length;
  }
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos)
    return line.find(' ') != std::string_view::npos ? "fields separated by a space, not a tab"
                                                    : "no tab between label and count";
  if (line.find('\t', tab + 1) != std::string_view::npos) return "more than two fields";
  label = line.substr(0, tab);
  std::string_view digits = line.substr(tab + 1);
  if (label.empty()) return "empty label";
  if (label.find(' ') != std::string_view::npos) return "white space in the label";
  // U+FEFF, a second file's mark when files were joined: the fast path's ASCII labels never hold it
  if (label.find("\xef\xbb\xbf") != std::string_view::npos) return "a byte-order mark in the label";
  if (digits.empty()) return "empty count";
  const bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9')
    return "count is not a signed decimal number";
  // Accumulate the magnitude as unsigned, so that INT64_MIN can be read too.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return "junk after the count";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      for (++i; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9') return "junk after the count";
      return "count does not fit in 64 bits";
    }
    magnitude = magnitude * 10 + digit;
  }
  count =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return "";
}

// The common case fast: a printable label, one tab, a count of at most 18 digits, which
// cannot overflow. Anything else goes to parse_checked, which reads it or says what is wrong.
std::string parse(std::string_view line, std::string_view& label, std::int64_t& count) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7f) ++i;
  std::size_t digit = i + 1 + (i + 1 < line.size() && line[i + 1] == '-');
  if (i == 0 || i == line.size() || line[i] != '\t' || digit == line.size() ||
      line.size() - digit > 18)
    return parse_checked(line, label, count);
  std::int64_t magnitude = 0;
  for (std::size_t k = digit; k < line.size(); ++k) {
    if (line[k] < '0' || line[k] > '9') return parse_checked(line, label, count);
    magnitude = magnitude * 10 + (line[k] - '0');
  }
  label = line.substr(0, i);
  count = digit == i + 2 ? -magnitude : magnitude;
  return {};
}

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

// A whole number of at most 18 digits, which no 64-bit count overflows, or none.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A round's line after "round:": "K position: P/M cycles-per-tick: R". "" when it reads, with
// its figure (none for "none"); otherwise what is wrong with it.
std::string parse_round(std::string_view value, std::uint64_t& k, std::uint32_t& p, std::uint32_t& m,
                        std::optional<double>& figure) {
  std::string_view words[6];  // a sixth word, if any, makes the line wrong
  std::size_t count = 0;
  for (std::size_t at = 0; at < value.size() && count < 6;) {
    std::size_t next = at;
    while (next < value.size() && value[next] != ' ' && value[next] != '\t') ++next;
    if (next > at) words[count++] = value.substr(at, next - at);
    at = next + 1;
  }
  if (count != 5 || words[1] != "position:" || words[3] != "cycles-per-tick:")
    return "a round's line is not \"# round: K position: P/M cycles-per-tick: R\"";
  const auto round = whole_number(words[0]);
  if (!round || *round < 1) return "a round's number is not a whole number from 1";
  const std::size_t slash = words[2].find('/');
  const auto place = whole_number(words[2].substr(0, slash));
  const auto of = slash == words[2].npos ? std::nullopt : whole_number(words[2].substr(slash + 1));
  if (!place || !of || *place < 1 || *place > *of || *of > std::numeric_limits<std::uint32_t>::max())
    return "a round's position is not P/M, whole numbers with 1 <= P <= M";
  figure = std::nullopt;
  if (words[4] != "none") {
    figure = decimal(words[4], 0, true, most_cycles_per_tick);
    if (!figure)
      return "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none";
  }
  k = *round;
  p = static_cast<std::uint32_t>(*place), m = static_cast<std::uint32_t>(*of);
  return "";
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
  const std::size_t key = line.find_first_not_of(" \t", 1);
  return key != std::string_view::npos && line.substr(key).starts_with("round:");
}

// A comment line: "# key: value" adds to the metadata, unless the key is there already; a
// round's line counts a round and keeps its figure. Other comments say nothing to the summary.
// "" or what is wrong with a round's line.
std::string read_comment(std::string_view line, Input& input, Group& group) {
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  const std::string_view key = line.substr(0, colon);
  if (std::any_of(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; })) return "";
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (key == "round") {
    std::uint64_t k = 0;
    std::uint32_t place = 0, of = 0;
    std::optional<double> figure;
    if (std::string what = parse_round(value, k, place, of, figure); !what.empty()) return what;
    if (input.round_numbers.size() > input.sessions.back().first_round &&
        k <= input.round_numbers.back())
      return k == input.round_numbers.back()
                 ? "round " + std::to_string(k) + " again"
                 : "round " + std::to_string(k) + " after round " +
                       std::to_string(input.round_numbers.back()) + ": rounds out of order";
    ++input.rounds;
    input.round_numbers.push_back(k);
    input.positions.push_back(place), input.places.push_back(of);
    if (figure) input.cycles_per_tick.push_back(*figure);
    return "";
  }
  if (key == "run-id" && input.sessions.back().value("run-id")) begin_session(group, input);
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
      what = parse(line, label, count);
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
