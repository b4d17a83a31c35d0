// SPDX-License-Identifier: MIT
// The choices a verdict is made of, as types: the test that compares runs paired by round, the
// test a comparison took, the units its doubt comes from, and what an estimate shows. Each has
// its words here, and the one that a command line names is read here too.
#pragma once

#include <optional>
#include <string_view>

namespace summary {

// How runs paired by round are compared: by the flip test where divbench-run's recorded order
// allows it, else by the sign test on the rounds' ratios; or by the sign test throughout.
enum class PairedTest { flips, sign };
// --test=NAME: "flips" or "sign".
std::optional<PairedTest> paired_test_named(std::string_view name);

// The test a comparison took: the flip test or the sign test of runs paired by round; the
// rank-sum test of the sessions' medians, or of the runs themselves.
enum class Test { flips, sign, sessions, rank_sum };
// "flips", "sign", "sessions", "rank-sum".
const char* test_name(Test test);

// What a verdict's doubt comes from, the units that vary independently of each other: runs
// paired by round in one session (the machine's state falls on both sides of a pair), whole
// sessions (the state moves from one session to the next, and a session is one draw of it), or
// runs taken as independent draws, as --unpaired asks.
enum class Unit { paired_rounds, sessions, runs };
// "runs paired by round", "sessions", "runs".
const char* unit_words(Unit unit);

// Whether an estimate shows a difference of more than the threshold: none; one within it; the
// later higher (slower) or lower (faster).
enum class Finding { none, within, higher, lower };

}  // namespace summary
