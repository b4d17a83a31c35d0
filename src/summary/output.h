// SPDX-License-Identifier: MIT
// divbench-summary's forms of output: aligned tables for people, one JSON document for
// programs, whose keys docs/json.md lists, and an HTML page with plots. The figures read the
// same in all three: each is written by the functions below.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "summary/analysis.h"

namespace summary {

void write_table(const Figures& figures, std::FILE* out);
void write_json(const Figures& figures, std::FILE* out);
void write_html(const Figures& figures, std::FILE* out);
// Each warning, one line on `out`.
void write_warnings(const Figures& figures, std::FILE* out, const char* program);

using Row = std::vector<std::string>;

using common::columns;
using common::text_columns;
using common::wrapped;

// `value` in fixed notation with `places` decimals; a value that rounds to zero is "0...",
// never "-0...", and one that is not finite is "n/a".
std::string decimals(double value, int places);
// A median: an integer, or an integer and a half.
std::string median_text(const Summary& s);
// An interval's bounds, "low to high", with the decimals that tell them from each other and
// from 1, or "none".
std::string interval_text(const Estimate& e);
// p to 3 significant digits, or as many more as show it below 0.05 when it is; "< 0.0001"
// below that, "n/a" when there is none.
std::string p_value(double p);
// The verdict of an estimate under the figures' threshold, in a table row's words.
std::string verdict(const Figures& figures, const Estimate& e);

// A group's table of labels, its heading row first; the line of the cycles per tick; the line
// of the medians' ratio; the line of the paired runs.
std::vector<Row> label_rows(const GroupFigures& group);
std::string cycles_text(const Cycles& cycles);
// "Double pass: 4.02 cycles per division, 1.01 × divsd's reciprocal throughput: bound by the
// divider", for a label with cycles per division in a group whose divider is known; or "".
std::string divider_text(const GroupFigures& group, const LabelFigures& label);
std::string median_ratio_text(const GroupFigures& group);
std::string paired_text(const Figures& figures, const Estimate& e);
// Double/float as the machine's figure, from its sessions, or what one session cannot tell.
std::string machine_text(const Figures& figures, const GroupFigures& group);
// "sessions: 10; each session's median: float 3912044 to 4401122 (12%), ...", for a group of
// several sessions; or "".
std::string sessions_text(const GroupFigures& group);
// A comparison's verdict in a table row's words: "cannot tell" where its units are too few.
std::string comparison_verdict(const Figures& figures, const Comparison& c);
// What the comparisons across sessions cannot tell, a line per later file; or "".
std::string sessions_caution(const Figures& figures);
// The comparisons' heading and table, its heading row first; a line per label not compared.
std::string comparison_heading(const Figures& figures);
std::vector<Row> comparison_rows(const Figures& figures);
std::string not_compared_text(const NotCompared& label);
// The rule behind every verdict: the confidence level and the threshold.
std::string rule_text(const Figures& figures);

}  // namespace summary
