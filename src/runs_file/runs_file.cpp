// SPDX-License-Identifier: MIT
#include "runs_file/runs_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace runs_file {

namespace {

constexpr std::string_view warning_mark = " (warning: ";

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
std::string parse_fast(std::string_view line, std::string_view& label, std::int64_t& count) {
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
std::string parse_round_words(std::string_view value, double most_figure, RoundLine& parsed) {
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
  const auto number = whole_number(words[0]);
  if (!number || *number < 1) return "a round's number is not a whole number from 1";
  const std::size_t slash = words[2].find('/');
  const auto place = whole_number(words[2].substr(0, slash));
  const auto of = slash == words[2].npos ? std::nullopt : whole_number(words[2].substr(slash + 1));
  if (!place || !of || *place < 1 || *place > *of || *of > std::numeric_limits<std::uint32_t>::max())
    return "a round's position is not P/M, whole numbers with 1 <= P <= M";
  parsed.figure = std::nullopt;
  if (words[4] != "none") {
    parsed.figure = decimal(words[4], 0, true, most_figure);
    if (!parsed.figure)
      return "a round's cycles per tick is neither a decimal above 0, such as 1.1732, nor none";
  }
  parsed.k = *number;
  parsed.p = static_cast<std::uint32_t>(*place), parsed.m = static_cast<std::uint32_t>(*of);
  return "";
}

}  // namespace

std::optional<double> decimal(std::string_view text, double low, bool above, double high) {
  const bool digits = !text.empty() &&
                      std::all_of(text.begin(), text.end(),
                                  [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
                      std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
  if (!digits) return std::nullopt;
  double value = 0;  // from_chars reads as the C locale does, whatever the user's is
  if (std::from_chars(text.data(), text.data() + text.size(), value).ptr !=
      text.data() + text.size())
    return std::nullopt;
  if (!std::isfinite(value) || value < low || (above && value == low) || value > high)
    return std::nullopt;
  return value;
}

std::string line(std::string_view key, std::string_view value) {
  std::string text = "# ";
  text += key;
  text += ": ";
  text += value;
  text += '\n';
  return text;
}

std::string finding_line(std::string_view key, std::string_view found,
                         const std::optional<std::string>& warning) {
  std::string value(found);
  if (warning) value += std::string(warning_mark) + *warning + ")";
  return line(key, value);
}

std::optional<std::string> warning_in(std::string_view value) {
  const std::size_t at = value.find(warning_mark);
  if (at == std::string_view::npos || !value.ends_with(')')) return std::nullopt;
  return std::string(value.substr(at + warning_mark.size(),
                                  value.size() - at - warning_mark.size() - 1));
}

std::optional<std::uint64_t> warmup_of(const std::string* warmup_value,
                                       const std::string* rounds_value) {
  if (warmup_value) return whole_number(*warmup_value);
  if (!rounds_value) return std::nullopt;
  // Files written before the key: "300 rounds after 2 warm-up rounds".
  const std::size_t after = rounds_value->find(" after ");
  if (after == std::string::npos) return std::nullopt;
  const std::size_t digits = after + 7, end = rounds_value->find(' ', digits);
  if (end == std::string::npos || rounds_value->compare(end, 14, " warm-up round") != 0)
    return std::nullopt;
  return whole_number(std::string_view(*rounds_value).substr(digits, end - digits));
}

std::string round_line(std::uint64_t k, std::uint32_t p, std::uint32_t m, std::string_view figure) {
  return "# round: " + std::to_string(k) + " position: " + std::to_string(p) + "/" +
         std::to_string(m) + " cycles-per-tick: " + std::string(figure) + "\n";
}

std::string parse_round(std::string_view value, double most_figure, RoundLine& parsed) {
  return parse_round_words(value, most_figure, parsed);
}

std::string divider_value(std::string_view form, double figure) {
  char text[64];
  std::snprintf(text, sizeof text, " %.4f", figure);
  return std::string(form) + text;
}

std::optional<Divider> parse_divider(std::string_view value) {
  const std::size_t space = value.rfind(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string figure(value.substr(space + 1));
  if (figure.empty() || figure.find_first_not_of("0123456789.") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  const double throughput = std::strtod(figure.c_str(), &end);
  if (*end || !(throughput > 0) || !std::isfinite(throughput)) return std::nullopt;
  return Divider{std::string(value.substr(0, space)), throughput};
}

std::optional<double> share_of(std::string_view value) {
  if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
  const std::string text(value);
  char* end = nullptr;
  const double figure = std::strtod(text.c_str(), &end);
  return *end == '%' ? std::optional(figure / 100) : std::nullopt;
}

bool key_value(std::string_view line, std::string_view& key, std::string_view& value) {
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  key = line.substr(0, colon);
  if (std::any_of(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }))
    return false;
  value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return true;
}

std::string parse_report(std::string_view line, std::string_view& label, std::int64_t& count) {
  return parse_fast(line, label, count);
}

}  // namespace runs_file
