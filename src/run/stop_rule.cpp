// SPDX-License-Identifier: MIT
#include "stop_rule.h"

#include <algorithm>
#include <limits>

#include "analysis.h"

Widest widest_interval(std::vector<Group>& groups, std::vector<Input> inputs, double threshold) {
  constexpr double none = std::numeric_limits<double>::infinity();
  Options options;
  options.compare = groups.size() > 1;
  options.threshold = threshold;
  Figures figures;
  if (analyse(groups, std::move(inputs), options, figures)) return {none, ""};
  Widest widest{0, ""};
  const auto look = [&](const Estimate& e, const std::string& what) {
    const double half = e.ratio && e.low ? std::max(*e.ratio - *e.low, *e.high - *e.ratio) : none;
    if (half > widest.half_width || widest.of.empty()) widest = {half, what};
  };
  for (const GroupFigures& group : figures.groups)
    look(group.paired, "Double/float of " + group.file);
  for (const Comparison& c : figures.comparisons)
    look(c.estimate, c.label + " of " + c.file + " against " + c.base);
  return widest;
}
