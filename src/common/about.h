// SPDX-License-Identifier: MIT
// What every divbench program says alike about itself: its version and licence, as --version
// prints them, and the form of a usage error.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The text --version prints: the program's name and the project's version, then the copyright
// and the licence, each on a line of its own.
std::string version_text(std::string_view program);

// Writes `message` on stderr as `program`'s usage error, with where its help is, and returns
// 2, the exit status of every usage error.
int usage_error(std::string_view program, std::string_view message);

}  // namespace common
