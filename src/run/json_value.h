// SPDX-License-Identifier: MIT
// A JSON document read into values, for the runner to read what divbench-costs measured: the
// whole grammar, strings' escapes made UTF-8, at most 64 levels deep.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace run {

struct JsonValue {
  enum class Kind { null, truth, number, string, array, object } kind = Kind::null;
  bool truth = false;  // true or false
  double number = 0;
  std::string string;
  std::vector<JsonValue> items;    // an array's
  std::vector<std::string> keys;   // an object's, in order
  std::vector<JsonValue> members;  // an object's, one per key
  // An object's member of that key (its first), or null.
  const JsonValue* member(std::string_view key) const;
};

// The document, or none when the text is not one JSON value (white space around it allowed).
std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace run
