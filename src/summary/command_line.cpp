// SPDX-License-Identifier: MIT
#include "summary/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace summary {

std::string refused(std::string_view arg, const option* long_options) {
  // For "--test=sign" the '=' is at 6, so 4 characters from 2 give "test"; without '=', npos less
  // 2 still reaches the end. The argument must hold at least its two dashes.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::vector<const option*> matches;
  for (const option* o = long_options; o->name; ++o) {
    // An exact name drops the prefix matches gathered before it, so an option whose name begins
    // another's is not called ambiguous.
    if (std::string_view(o->name) == name) {
      matches = {o};
      break;
    }
    if (std::string_view(o->name).substr(0, name.size()) == name) matches.push_back(o);
  }
  if (matches.empty()) return "unknown option '" + std::string(arg) + "'";
  if (matches.size() > 1) {
    std::string names;
    for (const option* o : matches)
      names += (names.empty() ? "'--" : ", '--") + std::string(o->name) + "'";
    return "ambiguous option '" + std::string(arg) + "': " + names;
  }
  const std::string full = std::string("--") + matches.front()->name;
  // With one option meant, the name was not at fault, so its value was: missing where required,
  // given otherwise.
  return matches.front()->has_arg == required_argument ? "option '" + full + "' needs a value"
                                                       : "option '" + full + "' takes no value";
}

int finish(const char* program, const char* what) {
  // The flush reports only what was still buffered; ferror keeps an earlier failed write.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write the %s: %s\n", program, what, std::strerror(errno));
  return 1;
}

}  // namespace summary
