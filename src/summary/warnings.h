// SPDX-License-Identifier: MIT
// The warnings that divbench-summary's figures call for, in words: a series that drifts, clock
// figures that read low or spread, far outliers, runs left out, files of separate runs, builds
// pooled into one group; and those the runner recorded in the files' headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "summary/analysis.h"

namespace summary {

// "float in gcc.txt drifts: its last third is 12% below its first; ...", for a drift found.
std::string drift_warning(const std::string& what, const Estimate& e);
// What a group's clock figures call for: those that read low, with their cause where the
// inputs' records tell it, and a spread of the sound ones, which a changing clock makes.
void cycles_warnings(const Cycles& c, const std::vector<const Input*>& inputs,
                     std::vector<std::string>& warnings);
// A caution for each later input that a separate invocation recorded.
void separate_runs_warnings(const std::vector<Input>& inputs, std::vector<std::string>& warnings);
// The builds the inputs' sessions name, when more than one, and a warning that names them.
std::vector<std::string> pooled_builds(const std::vector<const Input*>& inputs,
                                       std::vector<std::string>& warnings);
// Runs at or below 0 ticks that a ratio or a comparison left out (`compared`: file, NUL, label).
void left_out_warning(const GroupFigures& group, const std::string& name, bool pinned,
                      const std::unordered_set<std::string>& compared,
                      std::vector<std::string>& warnings);
// Far outliers of each label.
void outlier_warnings(const GroupFigures& group, const std::string& name,
                      std::vector<std::string>& warnings);
// The warnings that the runner recorded in the inputs' headers and ends, each once; the
// machine's own among them in `figures.machine_warnings` too.
void recorded_warnings(const std::vector<Input>& inputs, Figures& figures);

}  // namespace summary
