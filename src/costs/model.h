// SPDX-License-Identifier: MIT
// The model beside the measurement: llvm-mca's figures for the same loops, for the processor
// it is told to model.
#pragma once

#include <string>
#include <vector>

#include "costs/kernels.h"

namespace costs {

// llvm-mca's figures for one form, in cycles per instruction, or why it has none.
struct Modelled {
  double latency = 0, throughput = 0;
  std::string why;  // "" when modelled
};

struct Model {
  std::string tool;     // the llvm-mca that ran
  std::string version;  // its LLVM's: "19.1.7"
  std::string asked;    // the processor asked for: "native", "znver4"
  std::string cpu;      // the one modelled: what native resolved to, or the one asked for
  std::string why;      // why there is no model at all, or ""
  std::vector<Modelled> forms;  // per form, in the table's order
};

// The llvm-mca to run: `given` when it names one, otherwise the newest of llvm-mca and
// llvm-mca-N on PATH, by the LLVM version each says it is. `model.why` says why there is none.
// On Windows, none. Fills the tool, the version and the processors in `model`.
// Returns "" or, for a processor llvm-mca does not know, the usage error to report.
std::string find_model(const std::string& given, const std::string& cpu, Model& model);

// llvm-mca's figures for every form, once find_model found a tool: one run for each batch of
// forms that need the same processor feature, one a form where a batch's run fails. `progress`,
// when given, is told how many forms are done after each.
void run_model(const std::vector<Form>& forms, Model& model,
               void (*progress)(std::size_t done, std::size_t total) = nullptr);

// The cycles per instruction of each code region of llvm-mca's report, in order, as
// model_cycles reads one; none where the report has no regions.
std::vector<double> region_cycles(const std::string& report, int iterations);

// The loop body as llvm-mca reads it: the asm statement's text with its %% made % and its
// operand placeholders given registers of the target, and a .rept block written out.
std::string model_text(const char* body);

// llvm-mca's cycles per instruction for a body of `kernel_per_round` instructions run
// `iterations` times, from its report's "Total Cycles"; 0 when the report has none.
double model_cycles(const std::string& report, int iterations);

// "19.1.7" and "znver4" from what `llvm-mca --version` prints ("LLVM version 19.1.7", "Host
// CPU: znver4"); "" for what it does not say.
std::string llvm_version(const std::string& text);
std::string host_cpu(const std::string& text);

}  // namespace costs
