// SPDX-License-Identifier: MIT
// When --precision stops the rounds: once every 95% interval that the verdict prints, each
// program's Double/float and each comparison, lies within +-P of its estimate, at a look after
// each whole round from the first one that can give every interval. The rule reads the groups as
// divbench-summary does, so that the intervals it judges are the ones the verdict prints. A look
// works the flip test's intervals out by its normal share, whose cost grows only with the
// rounds; only when those are within +-P are they worked out as the verdict will, and the rounds
// stop on these. Where these are still wider, the next such check waits for the round by which
// they would have narrowed to +-P, as intervals narrow with the root of the rounds.
#pragma once

#include <string>
#include <vector>

#include "summary/analysis.h"
#include "summary/reports.h"

namespace run {

// The fewest rounds before the first look: the sign test's interval needs 6 runs.
constexpr int first_look = 6;

struct Widest {
  double half_width;  // infinity while an interval is missing
  std::string of;     // what that interval estimates
};

class PrecisionStop {
 public:
  explicit PrecisionStop(double precision) : precision_(precision) {}
  // Whether the rounds stop after `rounds` of them, on the verdict on `groups`, one group per
  // program, read from `inputs` and judged as `options` asks. Reorders and releases the groups'
  // counts.
  bool reached(std::vector<summary::Group>& groups, std::vector<summary::Input> inputs,
               summary::Options options, int rounds);
  // The widest interval at the last look, by the normal share unless it was within +-P.
  const Widest& widest() const { return widest_; }
  // The figures of the last look worked out as the verdict's: at a stop, the verdict's own.
  const summary::Figures& figures() const { return figures_; }

 private:
  double precision_;
  double check_from_ = 0;  // the round from which a look within +-P is checked as the verdict's
  Widest widest_{0, ""};
  summary::Figures figures_;
};

}  // namespace run
