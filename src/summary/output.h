// SPDX-License-Identifier: MIT
// divbench-summary's forms of output: aligned tables for people, one JSON document for
// programs, whose keys the README lists, and an HTML page with plots. The figures read the same
// in all three: each is written by the functions below.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"

void write_table(const Figures& figures, std::FILE* out);
void write_json(const Figures& figures, std::FILE* out);
void write_html(const Figures& figures, std::FILE* out);

using Row = std::vector<std::string>;

// `value` in fixed notation with `places` decimals; a value that rounds to zero is "0...",
// never "-0...".
std::string decimals(double value, int places);
// A median: an integer, or an integer and a half.
std::string median_text(const Summary& s);
// An interval's bounds, "low to high", with the decimals that show on which side of 1 each
// lies, or "none".
std::string interval_text(const Estimate& e);
// p to 3 significant digits, "< 0.0001" below that, "n/a" when there is none.
std::string p_value(double p);
// Whether the later (or Double) counts are shown to be higher, lower, or neither.
std::string verdict(const Estimate& e, std::string_view slower, std::string_view faster);

// A group's table of labels, its heading row first; the line of the medians' ratio; the line
// of the paired runs.
std::vector<Row> label_rows(const GroupFigures& group, std::optional<double> cycles_per_tick);
std::string median_ratio_text(const GroupFigures& group);
std::string paired_text(const Estimate& e);
// The comparisons' heading and table, its heading row first.
std::string comparison_heading(const Figures& figures);
std::vector<Row> comparison_rows(const Figures& figures);
