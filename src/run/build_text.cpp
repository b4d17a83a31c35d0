// SPDX-License-Identifier: MIT
#include "run/build_text.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace run {


// Finds a program's build line by scanning its file for a marker in blocks of 1 MiB, carrying up
// to the last 4096 bytes of each into the next. The text runs from the marker to the first NUL. A
// file that cannot be opened, or in which no text short enough is found, gives "unknown".
std::string build_of(const std::string& path) {
  constexpr std::string_view marker = "divbench-build: ";
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return "unknown";
  // Read in blocks that overlap by the longest text, so that none is split unseen.
  constexpr std::size_t longest = 4096, block = 1 << 20;
  std::vector<char> bytes;
  std::string found = "unknown";
  for (;;) {
    const std::size_t kept = bytes.size() > longest ? longest : bytes.size();
    bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(kept));
    const std::size_t start = bytes.size();
    bytes.resize(start + block);
    const std::size_t got = std::fread(bytes.data() + start, 1, block, in);
    bytes.resize(start + got);
    const std::string_view seen(bytes.data(), bytes.size());
    const std::size_t at = seen.find(marker);
    if (at != std::string_view::npos) {
      const std::size_t end = seen.find('\0', at);
      if (end != std::string_view::npos || got == 0) {
        // At the end of the file with no NUL, `end` is npos: the length stays huge and substr cuts
        // it to what is left.
        const std::string_view text = seen.substr(at + marker.size(), end - at - marker.size());
        if (text.size() < longest) found = std::string(text);
        break;
      }
    }
    if (got == 0) break;
  }
  std::fclose(in);
  return found;
}

}  // namespace run
