// SPDX-License-Identifier: MIT
#include "run/stop_rule.h"

#include <algorithm>
#include <limits>

namespace run {

using namespace summary;

namespace {

// A true result from analyse gives an infinite width with no name, so the rounds go on.
Widest widest_of(std::vector<Group>& groups, std::vector<Input> inputs, const Options& options,
                 Figures& figures) {
  constexpr double none = std::numeric_limits<double>::infinity();
  figures = {};
  if (analyse(groups, std::move(inputs), options, figures)) return {none, ""};
  Widest widest{0, ""};
  const auto look = [&](const Estimate& e, const std::string& what) {
    // The longer side of a lopsided interval counts: 0.98 to 1.03 around 1.00 gives 0.03.
    const double half = e.ratio && e.low ? std::max(*e.ratio - *e.low, *e.high - *e.ratio) : none;
    // The empty name lets the first estimate in even at width 0; on a tie the earlier one stays.
    if (half > widest.half_width || widest.of.empty()) widest = {half, what};
  };
  for (const GroupFigures& group : figures.groups)
    look(group.paired, "Double/float of " + group.file);
  for (const Comparison& c : figures.comparisons)
    look(c.estimate, c.label + " of " + c.file + " against " + c.base);
  return widest;
}

}  // namespace

bool PrecisionStop::reached(std::vector<Group>& groups, std::vector<Input> inputs, Options options,
                            int rounds) {
  options.compare = groups.size() > 1;
  options.quick = options.test == PairedTest::flips;
  if (options.quick) {
    std::vector<Group> copies = groups;  // the quick look reorders and releases them too
    Figures quick;
    // The inputs are copied, as the full analysis below may still need them, and figures_ stays
    // untouched.
    widest_ = widest_of(copies, inputs, options, quick);
    if (!(widest_.half_width <= precision_) || rounds < check_from_) return false;
    options.quick = false;
  }
  widest_ = widest_of(groups, std::move(inputs), options, figures_);
  if (widest_.half_width <= precision_) return true;
  const double ratio = widest_.half_width / precision_;
  // At 100 rounds, 0.015 against a precision of 0.01 gives 1.5 squared, so round 225; the cap
  // makes it 400 at most, even for an infinite width.
  check_from_ = rounds * std::min(ratio * ratio, 4.0);
  return false;
}

}  // namespace run
