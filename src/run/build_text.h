// SPDX-License-Identifier: MIT
// How a program was built, read from its executable, ELF or PE, without running it: every
// program this project's CMake builds carries one line that says so after a marker.
#pragma once

#include <string>

namespace run {

// The line, or "unknown" for a program built any other way.
std::string build_of(const std::string& path);

}  // namespace run
