// SPDX-License-Identifier: MIT
// The costs as a table for people or as JSON for programs.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "costs/measure.h"
#include "costs/model.h"

namespace costs {

struct Report {
  int cpu = -1;
  Costs costs;
  std::string divider;       // the division the passes use, as its row names it
  std::vector<Pass> passes;  // none when the passes were not measured
  Figure grid;  // the divider on the passes' operands, cycles per division, with the passes
  std::string passes_note;                // why not, or ""
  std::optional<Model> model;             // with --model: llvm-mca's figures, or why there are none
  const SelfCheck* self_check = nullptr;  // the chain costs.check measured, or none here
  // The core's other thread: what busy_core saw in the last measurement ("" when nothing), how
  // long the table waited for it to pass, in how many measurements, with what patience.
  std::string busy;
  double waited = 0, patience = 0;
  int measurements = 1;
  bool reliable() const;  // the self-check's verdict on the conversion: false without one
};

// The table for people: its prose fitted to 100 columns unless `wide`.
void write_table(std::FILE* out, const Report& report, bool wide = false);
// The table's line on the self-check: whether the conversion held, or why it was not checked.
std::string self_check_line(const Report& report);
void write_json(std::FILE* out, const Report& report);
// The table's line on the core's other thread: quiet, waited out, or busy and which rows.
std::string core_line(const Report& report);

}  // namespace costs
