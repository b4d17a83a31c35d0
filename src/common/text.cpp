// SPDX-License-Identifier: MIT
#include "common/text.h"

#include <algorithm>

namespace common {

std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter
    // adds one column.
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

std::string wrapped(std::string_view text) {
  constexpr std::string_view indent = "    ";
  std::string out;
  std::size_t used = 0;  // columns on the current line
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word = text.substr(at, space == std::string_view::npos ? text.npos : space - at);
    const std::size_t width = columns(word);
    // The 1 is the joining space: after 95 columns a word of 4 still fits at exactly 100, while
    // one of 5 wraps. The first test stops a too-wide word from leaving a line of bare indent
    // above it.
    if (used > indent.size() && used + 1 + width > text_columns) {
      out += '\n';
      out += indent;
      used = indent.size();
    } else if (at > 0) {
      out += ' ';
      ++used;
    }
    out += word;
    used += width;
    at = space == std::string_view::npos ? text.size() : space + 1;
  }
  return out;
}

}  // namespace common
