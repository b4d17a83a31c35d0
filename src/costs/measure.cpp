// SPDX-License-Identifier: MIT
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis.h"
#include "statistics.h"
#include "clock/addition_chain.h"

namespace {

double median(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace

Figure figure_of(std::vector<double> values) {
  Figure f;
  std::sort(values.begin(), values.end());
  f.value = f.median = median(values);
  f.low = values.front(), f.high = values.back();
  return f;
}

Figure low_end(std::vector<std::optional<double>> runs) {
  std::vector<double> sound;
  for (const std::optional<double>& run : runs)
    if (run) sound.push_back(*run);
  Figure f;
  if (sound.size() >= least_sound_repetitions) {
    f = figure_of(sound);
    std::vector<double> low;
    for (const double value : sound)
      if (value <= f.low * (1 + low_end_width)) low.push_back(value);
    std::sort(low.begin(), low.end());
    f.value = median(low);
  }
  f.runs = std::move(runs);
  return f;
}

namespace {

// The rounds that make one run of `kernel` last `least_cycles` at `cycles_per_tick`: doubled
// from 16 until a run does, or until 2^26 (a billion instructions), where a kernel whose count
// never advances stops.
constexpr std::uint64_t most_rounds = std::uint64_t{1} << 26;
std::uint64_t rounds_for(Kernel kernel, double cycles_per_tick, double least_cycles) {
  std::uint64_t rounds = 16;
  while (rounds < most_rounds &&
         static_cast<double>(static_cast<std::int64_t>(kernel(rounds))) * cycles_per_tick <
             least_cycles)
    rounds *= 2;
  return rounds;
}

// One kernel's repetitions: the ticks of each, and the yardstick's figure beside it (NaN where
// the yardstick measured nothing or read low).
struct Timed {
  Kernel kernel = nullptr;
  std::uint64_t rounds = 0, instructions = 0;
  std::vector<double> ticks, clock;
};

}  // namespace

bool conversion_reliable(const Figure& check, double expected) {
  return check.value > 0 && std::fabs(check.value / expected - 1) <= self_check_tolerance;
}

Costs measure(const std::vector<Form>& forms, Kernel clock, const Settings& settings,
              Kernel check) {
  std::vector<double> clock_figures;
  // The yardstick's figure now: cycles per tick, or NaN when its count did not advance.
  const auto time_clock = [&] {
    const auto ticks = static_cast<std::int64_t>(clock(settings.clock_rounds));
    if (ticks <= 0) return std::nan("");
    const double figure = static_cast<double>(settings.clock_rounds * chain_additions_per_round) /
                          static_cast<double>(ticks);
    clock_figures.push_back(figure);
    return figure;
  };
  clock(settings.warmup_rounds);
  const double first = time_clock();
  if (!(first > 0)) return {};  // the counter does not advance: nothing to measure
  const auto stopped = [&] { return settings.stop && settings.stop(); };
  // Every kernel, latency first, in this order on every compiler, and the self-check's last.
  std::vector<Timed> timed;
  const auto add = [&](Kernel kernel, std::uint64_t per_round) {
    Timed t;
    t.kernel = kernel;
    t.rounds = rounds_for(kernel, first, settings.least_cycles);
    t.instructions = t.rounds * per_round;
    timed.push_back(t);
  };
  for (const Form& form : forms) {
    if (stopped()) return {};
    add(form.latency, form.per_round);
    add(form.throughput, form.per_round);
  }
  if (check && !stopped()) add(check, kernel_per_round);
  // The repetitions interleaved: one run of every kernel, then the next of every kernel, so that
  // a spell of other work on the core (the host's, a sibling thread's), which only ever adds
  // time, takes a few runs of every kernel rather than every run of a few: the low end of each
  // kernel's runs lies outside it. The yardstick runs before the first run and after each. An
  // interrupted chain only ever reads low, so a run's own figure is the highest of the four
  // readings around it: the two beside it and the next ones out. One whose figure is below
  // sound_share of the highest reading within half a round of it, as many readings as there
  // are kernels, had all four interrupted, and is left out.
  std::vector<double> readings{time_clock()};
  std::vector<std::size_t> of;  // the kernel of each run, in the order they ran
  for (int i = 0; i < settings.repetitions && !stopped(); ++i) {
    for (std::size_t k = 0; k < timed.size() && !stopped(); ++k) {
      timed[k].ticks.push_back(
          static_cast<double>(static_cast<std::int64_t>(timed[k].kernel(timed[k].rounds))));
      of.push_back(k);
      readings.push_back(time_clock());
    }
  }
  const std::size_t reach = std::max<std::size_t>(2, timed.size() / 2);
  for (std::size_t j = 0; j < of.size(); ++j) {
    double own = std::nan(""), near = 0;
    for (std::size_t k = j ? j - 1 : 0; k <= std::min(j + 2, readings.size() - 1); ++k)
      own = std::fmax(own, readings[k]);  // NaN only where every reading is
    const std::size_t from = j > reach ? j - reach : 0;
    const std::size_t to = std::min(j + reach, readings.size() - 1);
    for (std::size_t k = from; k <= to; ++k) near = std::fmax(near, readings[k]);
    timed[of[j]].clock.push_back(own >= sound_share * near ? own : std::nan(""));
  }
  const Timed checked = check && timed.size() > 2 * forms.size() ? timed.back() : Timed{};

  Costs costs;
  costs.repetitions = settings.repetitions;
  // The table's one figure: a chain that other work interrupted reads low, so the figures
  // below the densest cluster of them are left out, as divbench-run's are.
  const Cycles clock_figure = sound_cycles(clock_figures);
  Figure& tick = costs.cycles_per_tick;
  tick.value = tick.median =
      clock_figure.measured() ? clock_figure.figure : clock_figure.reference;
  tick.low = clock_figure.low, tick.high = clock_figure.high;
  costs.read_low = clock_figure.read_low;
  // Each repetition in cycles by the yardstick's figure read beside it.
  const auto cycles = [&](const Timed& t) {
    std::vector<std::optional<double>> each;
    for (std::size_t i = 0; i < t.ticks.size(); ++i)
      each.push_back(t.ticks[i] > 0 && t.clock[i] > 0
                         ? std::optional(t.ticks[i] * t.clock[i] / static_cast<double>(t.instructions))
                         : std::nullopt);
    return low_end(std::move(each));
  };
  if (check) costs.check = cycles(checked);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    Row row{forms[i].name,
            forms[i].elements,
            forms[i].kind,
            forms[i].reference,
            cycles(timed[2 * i]),
            cycles(timed[2 * i + 1]),
            0,
            std::nullopt};
    row.per_element = row.throughput.value / row.elements;
    costs.rows.push_back(row);
  }
  for (Row& row : costs.rows) {
    if (row.kind == 'i' || row.reference || row.per_element <= 0) continue;
    const auto mul = std::find_if(costs.rows.begin(), costs.rows.end(), [&](const Row& r) {
      return r.reference && r.kind == row.kind && r.elements == row.elements &&
             r.per_element > 0;
    });
    if (mul != costs.rows.end()) row.multiplications = row.per_element / mul->per_element;
  }
  return costs;
}

double to_hundredths(double value) { return std::round(value * 100) / 100; }

Pass pass_beside(const std::string& label, std::vector<double> ticks, double cycles_per_tick,
                 double divider_throughput, const std::string& doubt) {
  constexpr double divisions = 1024.0 * 1024.0;
  Pass pass{label, figure_of(ticks).median * cycles_per_tick / divisions, 0, divider_throughput,
            {}, {}, ""};
  if (!(divider_throughput > 0)) {
    pass.bound = "not known";
    return pass;
  }
  pass.multiple = pass.cycles_per_division / divider_throughput;
  std::vector<double> multiples;
  for (const double t : ticks)
    multiples.push_back(t * cycles_per_tick / divisions / divider_throughput);
  const Estimate interval = paired_ratio(multiples);
  pass.low = interval.low, pass.high = interval.high;
  const double multiple = to_hundredths(pass.multiple);
  const double low = pass.low ? to_hundredths(*pass.low) : 0;
  const double high = pass.high ? to_hundredths(*pass.high) : 0;
  char text[160];
  if (!doubt.empty()) {
    pass.bound = "not judged: " + doubt;
  } else if (multiple < 0.9 - 1e-9) {
    pass.bound = "the divider's figure or the passes' read wrong: measure again";
  } else if (!pass.low) {
    pass.bound = "not judged: too few runs for an interval";
  } else if (low >= 0.9 - 1e-9 && high <= 1.1 + 1e-9) {
    pass.bound = "bound by the divider";
  } else if (low > 1.1 + 1e-9) {
    pass.bound = "bound by other work than the divider";
  } else {
    std::snprintf(text, sizeof text,
                  "not judged: its runs' interval, %.2f to %.2f, is neither within 0.9 to 1.1 nor"
                  " above it", low, high);
    pass.bound = text;
  }
  return pass;
}
