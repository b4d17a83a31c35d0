// SPDX-License-Identifier: MIT
// A text as a JSON string, for every program of the project that writes JSON.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The text quoted and escaped, with invalid UTF-8 shown as U+FFFD.
std::string json_string(std::string_view text);

}  // namespace common
