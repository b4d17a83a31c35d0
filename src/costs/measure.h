// SPDX-License-Identifier: MIT
// From kernels to cycles: each kernel is run long enough, then `repetitions` times, with the
// clock's yardstick run before each of them; ticks become cycles through the median of the
// yardstick's figures, and each figure is the median of its repetitions, with the lowest and
// the highest beside it. Kernels are passed in, so that the tests give it fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernels.h"

struct Figure {
  double median = 0, low = 0, high = 0;
};

struct Row {
  std::string form;
  int elements = 1;
  char kind = 'd';
  bool reference = false;
  Figure latency, throughput;  // cycles per instruction
  double per_element = 0;      // the throughput over the elements
  // How many multiplications of the same precision, one element each, cost what one element of
  // this division costs: none for the integer forms and the multiplications themselves.
  std::optional<double> multiplications;
};

struct Costs {
  Figure cycles_per_tick;      // of the yardstick's figures that no other work interrupted
  std::uint64_t read_low = 0;  // the yardstick's figures left out as interrupted
  int repetitions = 0;
  std::vector<Row> rows;
};

struct Settings {
  int repetitions = 21;                   // an odd number: the median is one of them
  double least_cycles = 3'000'000;        // each timed run's length, at least: about 1 ms
  std::uint64_t clock_rounds = 10'000;    // the yardstick's run: 1,000,000 additions
  std::uint64_t warmup_rounds = 200'000;  // run first, so that the core's clock has risen
  int (*stop)() = nullptr;  // when it gives a signal, the measurement ends at once
};

// The median, the lowest and the highest of the values (some).
Figure figure_of(std::vector<double> values);

// Every form measured; the clock is the yardstick, `chain_additions_per_round` a round.
Costs measure(const std::vector<Form>& forms, Kernel clock, const Settings& settings);

// One of the benchmark's passes beside the divider: its cycles per division from its ticks,
// as a multiple of the division's reciprocal throughput, and what that says bounds it.
struct Pass {
  std::string label;  // "float" or "Double"
  double cycles_per_division = 0, multiple = 0;
  std::string bound;
};
Pass pass_beside(const std::string& label, std::vector<double> ticks, double cycles_per_tick,
                 double divider_throughput);
