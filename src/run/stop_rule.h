// SPDX-License-Identifier: MIT
// When --precision stops the rounds: once every 95% interval that the verdict prints, each
// program's Double/float and each comparison, lies within +-P of its estimate, at a look after
// each whole round from the first one that can give every interval. The rule reads the groups as
// divbench-summary does, so that the intervals it judges are the ones the verdict prints.
#pragma once

#include <string>
#include <vector>

#include "reports.h"

// The fewest rounds before the first look: the sign test's interval needs 6 runs.
constexpr int first_look = 6;

struct Widest {
  double half_width;  // infinity while an interval is missing
  std::string of;     // what that interval estimates
};

// The widest half-width among the intervals of the verdict on `groups`, one group per program,
// read from `inputs`. Reorders and releases the groups' counts.
Widest widest_interval(std::vector<Group>& groups, std::vector<Input> inputs, double threshold);
