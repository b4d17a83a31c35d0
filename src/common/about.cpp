// SPDX-License-Identifier: MIT
#include "common/about.h"

#include <cstdio>

namespace common {

std::string version_text(std::string_view program) {
  // DIVBENCH_VERSION has to be a string literal, because it joins the literals beside it at
  // compile time.
  return std::string(program) + " " DIVBENCH_VERSION "\n" +
         "Copyright (c) 2026 The divbench authors\n"
         "Licence: MIT <https://opensource.org/licenses/MIT>\n";
}

int usage_error(std::string_view program, std::string_view message) {
  const std::string text = std::string(program) + ": " + std::string(message) + "\nTry '" +
                           std::string(program) + " --help'.\n";
  // Only prints and returns, so the caller must pass the 2 on as its own exit status.
  std::fputs(text.c_str(), stderr);
  return 2;
}

}  // namespace common
