// SPDX-License-Identifier: MIT
#include "summary/choices.h"

namespace summary {

// Matches the whole name, case included; an abbreviation or an empty name gives nullopt.
std::optional<PairedTest> paired_test_named(std::string_view name) {
  if (name == "flips") return PairedTest::flips;
  if (name == "sign") return PairedTest::sign;
  return std::nullopt;
}

const char* test_name(Test test) {
  switch (test) {
    case Test::flips:
      return "flips";
    case Test::sign:
      return "sign";
    case Test::sessions:
      return "sessions";
    // No default label, so a compiler can warn of an enumerator left out; rank_sum leaves the
    // switch for the return below, which ends every path with a value.
    case Test::rank_sum:
      break;
  }
  return "rank-sum";
}

const char* unit_words(Unit unit) {
  switch (unit) {
    case Unit::paired_rounds:
      return "runs paired by round";
    case Unit::sessions:
      return "sessions";
    case Unit::runs:
      break;
  }
  return "runs";
}

}  // namespace summary
