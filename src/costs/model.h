// SPDX-License-Identifier: MIT
// The model beside the measurement: llvm-mca's figures for the same loops, for the processor
// it is told to model.
#pragma once

#include <string>
#include <vector>

#include "kernels.h"

// One line per form, "model (llvm-mca, CPU): FORM latency L, throughput T", or one line that
// says why there are none.
std::vector<std::string> model_lines(const std::vector<Form>& forms, const std::string& cpu);

// The loop body as llvm-mca reads it: the asm statement's text with its %% made % and its
// operand placeholders given registers of the target.
std::string model_text(const char* body);

// llvm-mca's cycles per instruction for a body of `kernel_per_round` instructions run
// `iterations` times, from its report's "Total Cycles"; 0 when the report has none.
double model_cycles(const std::string& report, int iterations);
