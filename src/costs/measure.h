// SPDX-License-Identifier: MIT
// From kernels to cycles: each kernel is made to run long enough, then every kernel is run once,
// `repetitions` times over, the clock's yardstick run before the first run and after each. Every
// run's ticks become cycles by the chains of additions around it, or, where they read slower
// than the self-check's chain of the same repetition (a spell of the chain's own), by that
// chain. Noise on a shared machine only ever adds time, so each figure is the low end of its
// repetitions: the median of those within 2% of the lowest. Kernels are passed in, so that the
// tests give it fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "costs/kernels.h"

namespace costs {

struct Figure {
  double value = 0;                         // the figure the table gives; 0 when not measured
  double median = 0, low = 0, high = 0;     // of the values it comes from
  std::vector<std::optional<double>> runs;  // every repetition in order, none where left out
  double share = 0;  // of the sound runs in the state whose low end the value is; 0: no state
  // The next state above it, more than low_end_width higher, that holds a quorum too: its low
  // end and its share of the sound runs; 0 when there is none.
  double other = 0, other_share = 0;
};

// A state's width, the share of the sound runs that makes one, and the fewest sound repetitions
// that measure a figure.
constexpr double low_end_width = 0.02;
constexpr double state_quorum = 0.25;
constexpr std::size_t least_sound_repetitions = 5;

// The figure of a kernel's repetitions: the low end of the lowest state that holds a quorum of
// the sound ones, the median of the runs within low_end_width of the lowest run that starts such
// a state, never one run; with their median, lowest and highest, and the next state above when
// there is one. The median of them all where no state holds a quorum. Not measured (0) with
// fewer than least_sound_repetitions.
Figure low_end(std::vector<std::optional<double>> runs);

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
  Figure cycles_per_tick;       // of the runs' clocks: its value their median
  std::uint64_t read_low = 0;   // the chains of additions read low, as divbench-run counts them
  std::uint64_t witnessed = 0;  // runs clocked by the self-check's chain, the additions' slow
  int repetitions = 0;
  std::vector<Row> rows;
  Figure check;  // the self-check chain's latency, when one was given
};

// The core's other thread at work, as the multiplications' figures show it: on a core whose
// other thread is busy (the host's, on a virtual machine) they read off a whole number of
// cycles, latency more than 2% and reciprocal throughput more than 3% from a whole number or a
// half, third or quarter of one (mulpd's 0.515 cycles on Zen 4, where it takes 0.5), while the
// integer rows hold. What it saw ("mulpd reciprocal throughput 0.53"), or "" when nothing; a
// multiplication whose latency reads above 8 cycles, as under an emulator, is not judged.
std::string busy_core(const Costs& costs);

// Measures, and measures again while busy_core fires, `wait` seconds apart, until `patience`
// seconds have passed since the first began; `now` gives the time, in seconds. The last
// measurement, with how long it waited and whether the state passed.
struct Patient {
  Costs costs;
  std::string busy;   // what busy_core saw in the last measurement, or ""
  double waited = 0;  // from the end of the first measurement to the start of the last
  int measurements = 0;
};
Patient measure_patiently(const std::function<Costs()>& once, double patience,
                          const std::function<double()>& now,
                          const std::function<void(double seconds, const std::string& busy)>& wait);

// The self-check's verdict on the conversion: reliable when the chain's figure lies within
// 3% of what it takes on every core.
constexpr double self_check_tolerance = 0.03;
bool conversion_reliable(const Figure& check, double expected);

struct Settings {
  int repetitions = 21;                   // an odd number: the median is one of them
  double least_cycles = 3'000'000;        // each timed run's length, at least: about 1 ms
  std::uint64_t clock_rounds = 10'000;    // the yardstick's run: 1,000,000 additions
  std::uint64_t warmup_rounds = 200'000;  // run first, so that the core's clock has risen
  int (*stop)() = nullptr;                // when it gives a signal, the measurement ends at once
  void (*progress)(int repetition, int repetitions) = nullptr;  // told as each one starts
};

// The median, the lowest and the highest of the values (some); the median is its value.
Figure figure_of(std::vector<double> values);

// Every form measured, and last the self-check's chain when there is one, `check_cycles` an
// instruction (0: not a yardstick); the clock is the yardstick, `chain_additions_per_round` a
// round.
Costs measure(const std::vector<Form>& forms, Kernel clock, const Settings& settings,
              Kernel check = nullptr, double check_cycles = 0);

// One of the benchmark's passes beside the divider: its cycles per division from its runs'
// ticks (their median), as a multiple of the division's reciprocal throughput with the 95%
// interval of its runs' multiples, and what that says bounds it. The proved divbench divides
// one element at a time, so a multiple below 0.9 is a measurement that read wrong. The verdict
// is taken on the multiple and the interval to the two decimals the table prints, so that the
// line that gives them never contradicts itself. `doubt`, when given, is why no verdict is
// given: what else ran on the CPU while it was measured.
struct Pass {
  std::string label;  // "float" or "Double"
  double cycles_per_division = 0, multiple = 0;
  // The divider's figure the multiple is taken against, in cycles: its median run on the
  // passes' own operands; and beside it its row's median run on the table's fixed operands.
  double divider = 0, fixed = 0;
  std::optional<double> low, high;  // the multiple's interval; none from fewer than 6 runs
  std::string bound;
};
// The cycles per division of each of the runs of the passes' division on the passes' operands,
// one grid a run: their median its value, the runs in order.
Figure per_division(const std::vector<double>& ticks, double cycles_per_tick);
// To the two decimals the verdict and the table use.
double to_hundredths(double value);
Pass pass_beside(const std::string& label, std::vector<double> ticks, double cycles_per_tick,
                 double divider_throughput, const std::string& doubt = "");

}  // namespace costs
