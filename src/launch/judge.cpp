// SPDX-License-Identifier: MIT
#include "launch/judge.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace launch {

namespace {

// A line "LABEL<TAB>COUNT" of `label`, its end LF or CRLF; the count, or none.
std::optional<std::int64_t> report_line(std::string_view& text, std::string_view label) {
  // The tab check right after the label also rejects a longer word that merely begins with it.
  if (!text.starts_with(label) || text.size() <= label.size() || text[label.size()] != '\t')
    return std::nullopt;
  std::size_t at = label.size() + 1;
  const bool negative = at < text.size() && text[at] == '-';
  at += negative;
  std::uint64_t magnitude = 0;
  const std::size_t digits = at;
  // Stopping at 19 digits keeps the sum within 64 unsigned bits; a 20th digit is left unread and
  // then fails the line-end test below.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 19)
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  if (at == digits) return std::nullopt;
  if (at < text.size() && text[at] == '\r') ++at;
  if (at >= text.size() || text[at] != '\n') return std::nullopt;
  // The view moves on only after a full match, so the next call starts at the following line and a
  // failed one leaves the text as it was.
  text.remove_prefix(at + 1);
  // Negating while unsigned avoids signed overflow: for "-5", 0 - 5 wraps to 2^64 - 5, which
  // converts to -5.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  // The cut counts characters before escaping, so the result can be longer than 60.
  for (const char c : text.substr(0, 60)) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be escaped.
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, c == '\n' ? "\\n" : "\\x%02x",
                    static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return "\"" + out + (text.size() > 60 ? "...\"" : "\"");
}

std::string failed_end(const Ran& ran, double timeout) {
  switch (ran.end) {
    case Ran::End::not_started:
      return "could not start: " + ran.why;
    case Ran::End::timed_out: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", timeout);
      return "ran longer than " + std::string(seconds) + " s and was killed";
    }
    case Ran::End::stopped:
      return "was stopped by a signal to this program";
    case Ran::End::signalled:
#ifdef _WIN32
      return "was killed by signal " + std::to_string(ran.status);
#else
      return "was killed by signal " + std::to_string(ran.status) + " (" + strsignal(ran.status) +
             ")";
#endif
    case Ran::End::exited:
      break;
  }
  return ran.status != 0 ? "exited with status " + std::to_string(ran.status) : "";
}

std::string judge(const Ran& ran, double timeout, std::int64_t counts[2]) {
  // Only a nonzero exit status has the program's standard error added.
  if (const std::string why = failed_end(ran, timeout); !why.empty())
    return ran.end == Ran::End::exited && !ran.err.empty() ? why + ": " + quoted(ran.err) : why;
  if (!ran.err.empty()) return "wrote to standard error: " + quoted(ran.err);
  std::string_view text = ran.out;
  // Each call consumes its line, so order matters, and anything left after the second line fails
  // the report.
  const auto single = report_line(text, "float");
  const auto dual = single ? report_line(text, "Double") : std::nullopt;
  if (!single || !dual || !text.empty())
    return "printed something other than a divbench report: " + quoted(ran.out);
  // Reached only on success: after a failure the caller's counts are unchanged.
  counts[0] = *single, counts[1] = *dual;
  return "";
}

}  // namespace launch
