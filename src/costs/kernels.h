// SPDX-License-Identifier: MIT
// The timed kernels: for each instruction form this target has, a loop of one dependent chain
// (its latency) and one of independent chains (its reciprocal throughput), each between two
// readings of divbench's counter. Every round of a loop runs `kernel_per_round` instructions
// of its form; a kernel takes the rounds to run and returns the ticks they took.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pass_division.h"

constexpr std::uint64_t kernel_per_round = 16;

using Kernel = std::uint64_t (*)(std::uint64_t rounds);

struct Form {
  const char* name;  // as the table prints it: "divsd", "vdivpd ymm", "div r64 wide"
  int elements;      // elements one instruction divides (or multiplies)
  char kind;         // 's' single, 'd' double, 'i' integer
  bool reference;    // a multiplication, the yardstick of its precision's divisions
  Kernel latency, throughput;
  // Each kernel's loop body as the asm statement gives it, with its operands' placeholders.
  const char *latency_text, *throughput_text;
  std::uint64_t per_round = kernel_per_round;  // the form's instructions in a round of its loops
  const char* feature = "";                    // the processor feature the form needs, "" for none
};

// The forms this processor runs, in the table's order; the processor's own answers (CPUID on
// x86) decide which, never the flags the program was built with.
std::vector<Form> forms_here();
// The form whose throughput the passes are set beside, as the table names it: "divsd" on x86.
std::string passes_division();

// The passes' division on the passes' own operands, in their order: a throughput kernel whose
// round r divides row r mod grid_size of divbench's grid, its dividend by every divisor from 0
// to grid_size - 1 in turn (0 / 0 and i / 0 included), without the passes' conversions and
// stores. Given grid_size rounds, it divides the whole grid once, as each pass does.
constexpr std::uint64_t grid_size = 1024;
extern const Kernel passes_operands;

// divbench-clock's chain of additions, chain_additions_per_round a round, one a cycle: the
// yardstick that turns ticks into core cycles.
extern const Kernel addition_chain;

// The conversion's self-check: a chain whose every instruction takes the same whole number of
// cycles on every core of the target, timed and converted as the forms are.
struct SelfCheck {
  const char* name;  // "imul r64"
  double cycles;     // what each instruction takes on every core
  Kernel latency;
  const char* latency_text;  // its loop's body, as the forms'
};
// None where no such chain is known (AArch64, RISC-V: their cores differ).
const SelfCheck* self_check_here();
