// SPDX-License-Identifier: MIT
// Text that fits a terminal: every program's prose lines fit 100 columns unless --wide asks for
// one line a sentence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The columns that text output fits in, unless --wide.
constexpr std::size_t text_columns = 100;
// The columns a text takes on a terminal: one per UTF-8 character.
std::size_t columns(std::string_view text);
// A line of prose wider than text_columns broken at spaces into lines that fit, each after the
// first indented by four spaces; a word wider than a line stays whole.
std::string wrapped(std::string_view text);

}  // namespace common
