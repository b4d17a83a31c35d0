// SPDX-License-Identifier: MIT
#include "common/json_string.h"

#include <cstdio>

namespace common {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence's length: 0xC3 >> 5 is 6, so 2 bytes. 0 marks a
    // byte that cannot start a character, such as a lone 0x80.
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    for (std::size_t k = 1; length && k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 2) length = 0;
    // Only one byte is consumed here, so a text ending in the cut sequence E2 82 yields two
    // replacements, one for each byte.
    if (!length) {
      out += "\\ufffd";
      ++i;
    } else if (c == '"' || c == '\\') {
      out += {'\\', static_cast<char>(c)};
      ++i;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out + "\"";
}

}  // namespace common
