// SPDX-License-Identifier: MIT
// What divbench-summary works out from the groups it has read: the figures of every label and
// of the paired runs per group and, when comparing, of every later group against the first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports.h"
#include "statistics.h"

constexpr double divisions_per_pass = 1024.0 * 1024.0;

// The page plots every run as a mark while there are this few.
constexpr std::size_t counts_marked = 200;   // per label
constexpr std::size_t ratios_marked = 1000;  // paired runs per group

struct LabelFigures {
  std::string label;
  Summary summary;
  std::vector<Bin> bins;             // with a histogram or the page only
  std::vector<std::int64_t> counts;  // for the page, when it marks every run
};

struct GroupFigures {
  std::string file;  // empty for pooled inputs
  std::vector<LabelFigures> labels;
  bool both_labels;                    // "float" and "Double" are both present
  std::optional<double> median_ratio;  // Double/float of the medians, both above 0
  Estimate paired;
  std::vector<double> ratios;  // every run's Double/float, when the page marks them
};

struct Comparison {
  std::string label, base, file;
  Summary base_summary, summary;
  Estimate estimate;
};

struct Figures {
  std::vector<GroupFigures> groups;
  std::vector<Comparison> comparisons;  // per label of the base, per later group that has it
  std::vector<std::pair<std::string, std::string>> only_in;  // (file, label) in one group only
  bool compare;
  std::optional<double> cycles_per_tick;  // as divbench-clock measured it, when given
  std::vector<std::string> inputs;        // the names of what was read, "stdin" for stdin
};

// The figures of one group, once it is read, with what the page plots when `for_page`.
// Reorders its counts and releases its ratios, so that the ratios of two groups are never held
// at once.
GroupFigures analyse_group(Group& group, bool histogram, bool for_page = false);

// Every later group against the first, per label of the first, and the labels that only one
// group has. Sorts the groups' counts.
void compare_with_base(std::vector<Group>& groups, Figures& figures);
