// SPDX-License-Identifier: MIT
#include "costs/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clock/addition_chain.h"
#include "clock_figures/clock_figures.h"
#include "summary/statistics.h"

namespace costs {

using clock_figures::sound_cycles;
using clock_figures::sound_share;
using summary::Estimate;
using summary::paired_ratio;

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

namespace {

// The lowest state in `sorted` from `from` on: the first run whose runs within low_end_width of
// it are at least `quorum` many; their first and one past their last, or none.
std::optional<std::pair<std::size_t, std::size_t>> state_from(const std::vector<double>& sorted,
                                                              std::size_t from,
                                                              std::size_t quorum) {
  for (std::size_t i = from; i < sorted.size(); ++i) {
    std::size_t end = i;
    while (end < sorted.size() && sorted[end] <= sorted[i] * (1 + low_end_width)) ++end;
    if (end - i >= quorum) return std::pair(i, end);
  }
  return std::nullopt;
}

double median_of(const std::vector<double>& sorted, std::pair<std::size_t, std::size_t> state) {
  return median(std::vector<double>(sorted.begin() + static_cast<std::ptrdiff_t>(state.first),
                                    sorted.begin() + static_cast<std::ptrdiff_t>(state.second)));
}

}  // namespace

Figure low_end(std::vector<std::optional<double>> runs) {
  std::vector<double> sound;
  for (const std::optional<double>& run : runs)
    if (run) sound.push_back(*run);
  Figure f;
  if (sound.size() >= least_sound_repetitions) {
    f = figure_of(sound);
    std::sort(sound.begin(), sound.end());
    const auto quorum = static_cast<std::size_t>(
        std::ceil(state_quorum * static_cast<double>(sound.size()) - 1e-9));
    const double n = static_cast<double>(sound.size());
    if (const auto state = state_from(sound, 0, quorum)) {
      f.value = median_of(sound, *state);
      f.share = static_cast<double>(state->second - state->first) / n;
      // The next state: one that starts above this one and lies more than a state's width
      // above its figure.
      for (std::size_t from = state->second; from < sound.size(); ++from) {
        const auto next = state_from(sound, from, quorum);
        if (!next) break;
        if (median_of(sound, *next) > f.value * (1 + low_end_width)) {
          f.other = median_of(sound, *next);
          f.other_share = static_cast<double>(next->second - next->first) / n;
          break;
        }
        from = next->first;
      }
    }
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

// One kernel's repetitions: the ticks of each.
struct Timed {
  Kernel kernel = nullptr;
  std::uint64_t rounds = 0, instructions = 0;
  std::vector<double> ticks;
};

}  // namespace

std::string busy_core(const Costs& costs) {
  // The distance from the nearest of a whole number of cycles and, below one, a half, a third or
  // a quarter of one.
  const auto off_whole = [](double cycles, bool shares) {
    double nearest = std::max(1.0, std::round(cycles));
    if (shares)
      for (const double share : {0.5, 1 / 3.0, 0.25})
        if (std::fabs(cycles / share - 1) < std::fabs(cycles / nearest - 1)) nearest = share;
    return std::fabs(cycles / nearest - 1);
  };
  char text[96];
  for (const Row& row : costs.rows) {
    // No core takes more than 8 cycles for a multiplication: beyond, the counter does not
    // count the core's cycles (an emulator's), and the figures say nothing of its state.
    if (!row.reference || row.latency.value > 8) continue;
    if (row.latency.value > 0 && off_whole(row.latency.value, false) > 0.02) {
      std::snprintf(text, sizeof text, "%s latency %.2f", row.form.c_str(), row.latency.value);
      return text;
    }
    if (row.throughput.value > 0 && off_whole(row.throughput.value, true) > 0.03) {
      std::snprintf(text, sizeof text, "%s reciprocal throughput %.2f", row.form.c_str(),
                    row.throughput.value);
      return text;
    }
  }
  return "";
}

Patient measure_patiently(
    const std::function<Costs()>& once, double patience, const std::function<double()>& now,
    const std::function<void(double seconds, const std::string& busy)>& wait) {
  constexpr double pause = 0.5;
  Patient patient;
  const double start = now();
  double first_end = start, last_start = start;
  for (;;) {
    last_start = now();
    patient.costs = once();
    if (++patient.measurements == 1) first_end = now();
    patient.busy = busy_core(patient.costs);
    if (patient.busy.empty() || patient.costs.rows.empty() || now() - start >= patience) break;
    wait(pause, patient.busy);
  }
  patient.waited = std::max(0.0, last_start - first_end);  // 0 after one measurement
  return patient;
}

bool conversion_reliable(const Figure& check, double expected) {
  return check.value > 0 && std::fabs(check.value / expected - 1) <= self_check_tolerance;
}

Costs measure(const std::vector<Form>& forms, Kernel clock, const Settings& settings, Kernel check,
              double check_cycles) {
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
  // kernel's runs lies outside it. The yardstick runs before the first run and after each.
  std::vector<double> readings{time_clock()};
  std::vector<std::size_t> of;  // the kernel of each run, in the order they ran
  for (int i = 0; i < settings.repetitions && !stopped(); ++i) {
    if (settings.progress) settings.progress(i + 1, settings.repetitions);
    for (std::size_t k = 0; k < timed.size() && !stopped(); ++k) {
      timed[k].ticks.push_back(
          static_cast<double>(static_cast<std::int64_t>(timed[k].kernel(timed[k].rounds))));
      of.push_back(k);
      readings.push_back(time_clock());
    }
  }
  const Timed checked = check && timed.size() > 2 * forms.size() ? timed.back() : Timed{};

  Costs costs;
  costs.repetitions = settings.repetitions;
  // Each run's clock. An interrupted chain of additions only ever reads low, so a run's own
  // figure is the highest of the four chains around it: the two beside it and the next ones out;
  // the core's clock moves by a percent within a second on a virtual machine, and so the chains
  // nearest the run are the ones that measured its clock. But the chain has spells of its own,
  // 3-25% slow for a second or two while the other chains read exact, in which a run converted
  // by the chains beside it reads low, and the low end picks it. So where the self-check's chain
  // is a yardstick (its instructions `check_cycles` each), its run in the same repetition, which
  // also only ever reads slow, gives the clock where the chains around a run read more than 1%
  // slower than it. Without one, a run whose four chains read below sound_share of the highest
  // within half a round of it, as many readings as there are kernels, is left out.
  const std::size_t kernels = timed.size();
  const std::size_t reach = std::max<std::size_t>(2, kernels / 2);
  std::vector<std::vector<double>> run_clocks(kernels);  // each kernel's runs' clocks
  for (std::size_t j = 0; j < of.size(); ++j) {
    double own = std::nan(""), near = 0;
    for (std::size_t k = j ? j - 1 : 0; k <= std::min(j + 2, readings.size() - 1); ++k)
      own = std::fmax(own, readings[k]);  // NaN only where every reading is
    const std::size_t repetition = j / kernels;
    const double witness =
        checked.kernel && check_cycles > 0 && repetition < checked.ticks.size() &&
                checked.ticks[repetition] > 0
            ? check_cycles * static_cast<double>(checked.instructions) / checked.ticks[repetition]
            : 0;
    if (witness > 0) {
      if (!(own >= 0.99 * witness)) own = witness, ++costs.witnessed;
    } else {
      const std::size_t from = j > reach ? j - reach : 0;
      const std::size_t to = std::min(j + reach, readings.size() - 1);
      for (std::size_t k = from; k <= to; ++k) near = std::fmax(near, readings[k]);
      if (!(own >= sound_share * near)) own = std::nan("");
    }
    run_clocks[of[j]].push_back(own);
  }
  Figure& tick = costs.cycles_per_tick;
  std::vector<double> clocks;
  for (const std::vector<double>& each : run_clocks)
    for (const double c : each)
      if (c > 0) clocks.push_back(c);
  tick = clocks.empty() ? Figure{} : figure_of(clocks);
  costs.read_low = sound_cycles(clock_figures).read_low;
  // Each repetition in cycles by its run's clock.
  const auto cycles = [&](const Timed& t, const std::vector<double>& clocks_of) {
    std::vector<std::optional<double>> each;
    for (std::size_t i = 0; i < t.ticks.size(); ++i)
      each.push_back(
          t.ticks[i] > 0 && i < clocks_of.size() && clocks_of[i] > 0
              ? std::optional(t.ticks[i] * clocks_of[i] / static_cast<double>(t.instructions))
              : std::nullopt);
    return low_end(std::move(each));
  };
  if (checked.kernel) costs.check = cycles(checked, run_clocks.back());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    Row row{forms[i].name,
            forms[i].elements,
            forms[i].kind,
            forms[i].reference,
            cycles(timed[2 * i], run_clocks[2 * i]),
            cycles(timed[2 * i + 1], run_clocks[2 * i + 1]),
            0,
            std::nullopt};
    row.per_element = row.throughput.value / row.elements;
    costs.rows.push_back(row);
  }
  for (Row& row : costs.rows) {
    if (row.kind == 'i' || row.reference || row.per_element <= 0) continue;
    const auto mul = std::find_if(costs.rows.begin(), costs.rows.end(), [&](const Row& r) {
      return r.reference && r.kind == row.kind && r.elements == row.elements && r.per_element > 0;
    });
    if (mul != costs.rows.end()) row.multiplications = row.per_element / mul->per_element;
  }
  return costs;
}

Figure per_division(const std::vector<double>& ticks, double cycles_per_tick) {
  constexpr double divisions = static_cast<double>(grid_size * grid_size);
  std::vector<double> each;
  for (const double t : ticks)
    if (t > 0) each.push_back(t * cycles_per_tick / divisions);
  Figure f = each.empty() ? Figure{} : figure_of(each);
  for (const double value : each) f.runs.emplace_back(value);
  return f;
}

double to_hundredths(double value) { return std::round(value * 100) / 100; }

Pass pass_beside(const std::string& label, std::vector<double> ticks, double cycles_per_tick,
                 double divider_throughput, const std::string& doubt) {
  constexpr double divisions = 1024.0 * 1024.0;
  Pass pass;
  pass.label = label;
  pass.cycles_per_division = figure_of(ticks).median * cycles_per_tick / divisions;
  pass.divider = divider_throughput;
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
                  " above it",
                  low, high);
    pass.bound = text;
  }
  return pass;
}

}  // namespace costs
