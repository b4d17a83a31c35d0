// SPDX-License-Identifier: MIT
#include "measure.h"

#include <algorithm>

#include "analysis.h"
#include "clock/addition_chain.h"

Figure figure_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(),
          values.back()};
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

struct Timed {
  std::uint64_t instructions = 0;
  std::vector<double> ticks;  // per repetition; none that measured nothing
};

}  // namespace

Costs measure(const std::vector<Form>& forms, Kernel clock, const Settings& settings) {
  std::vector<double> clock_figures;
  const auto time_clock = [&] {
    const auto ticks = static_cast<std::int64_t>(clock(settings.clock_rounds));
    if (ticks > 0)
      clock_figures.push_back(
          static_cast<double>(settings.clock_rounds * chain_additions_per_round) /
          static_cast<double>(ticks));
  };
  clock(settings.warmup_rounds);
  time_clock();
  if (clock_figures.empty()) return {};  // the counter does not advance: nothing to measure
  const double first = clock_figures.front();
  const auto stopped = [&] { return settings.stop && settings.stop(); };
  const auto time = [&](Kernel kernel) {
    Timed timed;
    const std::uint64_t rounds = rounds_for(kernel, first, settings.least_cycles);
    timed.instructions = rounds * kernel_per_round;
    for (int i = 0; i < settings.repetitions && !stopped(); ++i) {
      time_clock();
      const auto ticks = static_cast<std::int64_t>(kernel(rounds));
      if (ticks > 0) timed.ticks.push_back(static_cast<double>(ticks));
    }
    return timed;
  };
  std::vector<std::pair<Timed, Timed>> timed;
  for (const Form& form : forms) {  // latency first, in this order on every compiler
    if (stopped()) return {};
    Timed latency = time(form.latency);
    timed.emplace_back(std::move(latency), time(form.throughput));
  }

  Costs costs;
  costs.repetitions = settings.repetitions;
  // A chain that other work interrupted reads low: the figures below the densest cluster of
  // them are left out, as divbench-run's are.
  if (!clock_figures.empty()) {
    const Cycles clock_figure = sound_cycles(clock_figures);
    costs.cycles_per_tick = {clock_figure.measured() ? clock_figure.figure : clock_figure.reference,
                             clock_figure.low, clock_figure.high};
    costs.read_low = clock_figure.read_low;
  }
  const double cycles_per_tick = costs.cycles_per_tick.median;
  const auto cycles = [&](const Timed& t) {
    std::vector<double> each;
    for (const double ticks : t.ticks)
      each.push_back(ticks * cycles_per_tick / static_cast<double>(t.instructions));
    return each.empty() ? Figure{} : figure_of(each);
  };
  for (std::size_t i = 0; i < forms.size(); ++i) {
    Row row{forms[i].name,
            forms[i].elements,
            forms[i].kind,
            forms[i].reference,
            cycles(timed[i].first),
            cycles(timed[i].second),
            0,
            std::nullopt};
    row.per_element = row.throughput.median / row.elements;
    costs.rows.push_back(row);
  }
  for (Row& row : costs.rows) {
    if (row.kind == 'i' || row.reference) continue;
    const auto mul = std::find_if(costs.rows.begin(), costs.rows.end(), [&](const Row& r) {
      return r.reference && r.kind == row.kind && r.per_element > 0;
    });
    if (mul != costs.rows.end()) row.multiplications = row.per_element / mul->per_element;
  }
  return costs;
}

Pass pass_beside(const std::string& label, std::vector<double> ticks, double cycles_per_tick,
                 double divider_throughput) {
  constexpr double divisions = 1024.0 * 1024.0;
  Pass pass{label, figure_of(std::move(ticks)).median * cycles_per_tick / divisions, 0, ""};
  pass.multiple = divider_throughput > 0 ? pass.cycles_per_division / divider_throughput : 0;
  pass.bound = divider_bound(pass.multiple);
  return pass;
}
