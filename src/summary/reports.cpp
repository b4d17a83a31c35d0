// SPDX-License-Identifier: MIT
#include "reports.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    group.series.push_back({std::string(label), {}});
  }
  return group.series[found->second];
}

// A comment line: "# key: value" adds to the metadata, unless the key is there already; a
// round's line, "# round: K ... cycles-per-tick: R", counts a round and keeps R when it is a
// number. Other comments say nothing to the summary.
void read_comment(std::string_view line, Input& input) {
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  const std::string_view key = line.substr(0, colon);
  if (key.find_first_of(" \t") != std::string_view::npos) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (key == "round") {
    ++input.rounds;
    constexpr std::string_view tag = "cycles-per-tick:";
    const std::size_t at = value.find(tag);
    if (at == std::string_view::npos) return;
    const std::string figure(value.substr(at + tag.size()));
    char* end = nullptr;
    const double r = std::strtod(figure.c_str(), &end);
    if (end != figure.c_str() && std::isfinite(r) && r > 0) input.cycles_per_tick.push_back(r);
    return;
  }
  for (const auto& [known, _] : input.metadata)
    if (known == key) return;
  input.metadata.emplace_back(key, value);
}

}  // namespace

const std::string* Input::value(std::string_view key) const {
  for (const auto& [known, value] : metadata)
    if (known == key) return &value;
  return nullptr;
}

bool read_reports(std::FILE* in, Group& group, Input& input, BadLine& bad) {
  std::vector<char> buffer(2 * max_line);
  std::size_t begin = 0, end = 0;
  std::uint64_t number = 0;
  bool at_eof = false;
  bool after_float = false;  // the last report line was "float", with this count
  std::int64_t float_count = 0;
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
    if (!newline && begin == end) return true;  // end of input
    const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end - begin;
    begin += length + (newline ? 1 : 0);
    ++number;
    std::string_view line(start, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved on another system
    if (number == 1 && line.starts_with("\xef\xbb\xbf")) line.remove_prefix(3);  // a BOM
    if (line.size() > max_line) {  // however much of it the buffer happened to hold
      bad = {"line longer than 65536 bytes", std::string(line.substr(0, 64)), number};
      return false;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank
    if (line.front() == '#') {
      read_comment(line, input);
      continue;
    }
    std::string_view label;
    std::int64_t count = 0;
    if (std::string what = parse(line, label, count); !what.empty()) {
      bad = {what, std::string(line.substr(0, 64)), number};
      return false;
    }
    series_of(group, label).counts.push_back(count);
    if (after_float && label == "Double") {
      if (float_count > 0 && count > 0)
        group.ratios.push_back(static_cast<double>(count) / static_cast<double>(float_count));
      else
        ++group.unpaired;
    }
    after_float = label == "float";
    float_count = count;
  }
}
