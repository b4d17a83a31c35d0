// SPDX-License-Identifier: MIT
#include "summary/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "summary/flip_test.h"
#include "summary/round_order.h"
#include "summary/warnings.h"

namespace summary {

namespace {

const LabelFigures* find(const GroupFigures& group, std::string_view label) {
  const auto found = std::find_if(group.labels.begin(), group.labels.end(),
                                  [&](const LabelFigures& l) { return l.label == label; });
  return found == group.labels.end() ? nullptr : &*found;
}

InOrder in_order(const std::vector<double>& values) {
  InOrder order;
  if (values.size() <= order_marked) {
    order.values = values;
    return order;
  }
  order.block = (values.size() + order_marked - 1) / order_marked;
  for (std::size_t start = 0; start < values.size(); start += order.block) {
    const auto from = values.begin() + static_cast<std::ptrdiff_t>(start);
    std::vector<double> block(from, from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                               order.block, values.size() - start)));
    order.values.push_back(median_of(block));
  }
  return order;
}

RatioSpread spread_of(std::vector<double>& ratios) {
  RatioSpread spread;
  if (ratios.empty()) return spread;
  const double q1 = quantile_of(ratios, 0.25), q3 = quantile_of(ratios, 0.75);
  const auto [lowest, highest] = far_fences(q1, q3);
  spread.low = std::numeric_limits<double>::infinity(), spread.high = -spread.low;
  for (const double r : ratios) {
    if (r < lowest) {
      ++spread.below;
    } else if (r > highest) {
      ++spread.above;
    } else {
      spread.low = std::min(spread.low, r);
      spread.high = std::max(spread.high, r);
    }
  }
  constexpr std::size_t bins = 40;
  spread.bins.assign(bins, 0);
  const double step = (spread.high - spread.low) / bins;
  for (const double r : ratios) {
    if (r < lowest || r > highest) continue;
    const double bin = step > 0 ? (r - spread.low) / step : 0;
    ++spread.bins[std::min(static_cast<std::size_t>(bin), bins - 1)];
  }
  return spread;
}

// The drift of a series of values above 0 in order, and its warning when it is a finding
// beyond the threshold.
template <class T>
std::optional<Estimate> drift_of(const std::vector<T>& values, const Options& options,
                                 const std::string& what, std::vector<std::string>& warnings) {
  auto e = thirds_compared(std::span<const T>(values));
  if (const Finding f = e ? finding(*e, options.threshold) : Finding::none;
      f == Finding::higher || f == Finding::lower)
    warnings.push_back(drift_warning(what, *e));
  return e;
}

// The median of each session's values above 0, in input order, as `starts` divides them; a
// session without any is left out.
template <class Values>
std::vector<double> session_medians(const Values& values, const std::vector<std::size_t>& starts) {
  std::vector<double> medians;
  for (std::size_t u = 0; u < starts.size(); ++u) {
    const std::size_t end = u + 1 < starts.size() ? starts[u + 1] : values.size();
    std::vector<double> own;
    for (std::size_t i = starts[u]; i < end; ++i)
      if (values[i] > 0) own.push_back(static_cast<double>(values[i]));
    if (!own.empty()) medians.push_back(median_of(own));
  }
  return medians;
}

std::vector<double> logarithms_of(const std::vector<double>& values) {
  std::vector<double> logs(values.size());
  std::transform(values.begin(), values.end(), logs.begin(), [](double v) { return std::log(v); });
  return logs;
}

// Double/float as the machine's figure: the sessions' as units where there are several; one
// session cannot tell it, and its blocks of rounds show how far it moved within it.
MachineRatio machine_ratio(const std::vector<double>& ratios, const std::vector<std::size_t>& starts) {
  MachineRatio machine;
  if (starts.size() > 1) {
    machine.figures = session_medians(ratios, starts);
    machine.estimate = walsh_estimate(logarithms_of(machine.figures));
    machine.cannot_tell = machine.figures.size() < least_signed_ranks;
    return machine;
  }
  machine.blocks = true;
  if (const std::size_t blocks = ratios.size() / block_rounds; blocks >= 2) {
    std::vector<std::size_t> block_starts;
    for (std::size_t b = 0; b < blocks; ++b) block_starts.push_back(b * ratios.size() / blocks);
    machine.figures = session_medians(ratios, block_starts);
  }
  return machine;
}

std::optional<Cycles> cycles_of(const std::vector<const Input*>& inputs, const Options& options) {
  if (options.cycles_per_tick)
    return Cycles{.figure = *options.cycles_per_tick, .given = true, .rounds = 0, .low = 0,
                  .high = 0, .read_low = 0, .reference = 0, .lowest = 0};
  std::vector<double> figures;
  for (const Input* input : inputs)
    figures.insert(figures.end(), input->cycles_per_tick.begin(), input->cycles_per_tick.end());
  if (figures.empty()) return std::nullopt;
  return sound_cycles(figures);
}

// The drift of a series' counts above 0, in order, and how many are not above 0.
std::uint64_t counts_drift(Counts& counts, const Options& options, const std::string& what,
                           std::optional<Estimate>& drift, std::vector<std::string>& warnings) {
  return counts.visit([&](auto span) {
    std::vector<typename decltype(span)::value_type> values;
    values.reserve(span.size());
    for (const auto count : span)
      if (count > 0) values.push_back(count);
    drift = drift_of(values, options, what, warnings);
    return static_cast<std::uint64_t>(span.size() - values.size());
  });
}

// Cycles per division from each run and its own round's clock figure, where that figure is
// sound: a round's clock moves with the core's, and so do its runs' ticks, so the product of
// the two holds still where the ticks alone do not.
std::optional<double> round_cycles(const Series& series, const std::optional<Cycles>& cycles) {
  if (!cycles || cycles->given || !cycles->measured() || series.figures.empty())
    return std::nullopt;
  std::vector<double> products;
  for (std::size_t i = 0; i < series.figures.size(); ++i)
    if (series.figures[i] >= sound_share * cycles->reference && series.counts[i] > 0)
      products.push_back(static_cast<double>(series.counts[i]) / divisions_per_pass *
                         series.figures[i]);
  if (products.size() < least_sound_figures) return std::nullopt;
  return median_of(products);
}

// The divider the first of the inputs that records one names: "FORM FIGURE", the figure a
// decimal above 0; none for anything else.
std::optional<Divider> divider_of(const std::vector<const Input*>& inputs) {
  for (const Input* input : inputs)
    if (const std::string* value = input->value(runs_file::divider))
      return runs_file::parse_divider(*value);
  return std::nullopt;
}

// What needs the runs in the order they were measured, before any statistic reorders them:
// every label's drift and the page's run-order plots, the Double/float ratios' drift and their
// estimate.
GroupFigures in_file_order(Group& group, const std::string& name, const Options& options,
                           const std::optional<Cycles>& cycles,
                           std::vector<std::string>& warnings) {
  GroupFigures figures{};  // fields by name, so that a new one cannot take another's place
  figures.file = group.file;
  figures.unpaired = group.unpaired;
  figures.cycles = cycles;
  figures.sessions = group.sessions;
  for (Series& series : group.series) {
    LabelFigures label{};
    label.label = series.label;
    if (group.sessions > 1) label.session_medians = session_medians(series.counts, series.starts);
    if (label.session_medians.size() >= least_signed_ranks)
      label.sessions_estimate = walsh_estimate(logarithms_of(label.session_medians));
    label.cycles_per_division = round_cycles(series, cycles);
    label.not_positive =
        counts_drift(series.counts, options, series.label + " in " + name, label.drift, warnings);
    if (options.for_page) {
      std::vector<double> all(series.counts.size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<double>(series.counts[i]);
      label.order = in_order(all);
      if (series.counts.size() <= counts_marked)
        series.counts.visit([&](auto span) { label.counts.assign(span.begin(), span.end()); });
    }
    figures.labels.push_back(std::move(label));
  }
  figures.ratio_drift = drift_of(group.ratios, options, "Double/float in " + name, warnings);
  figures.machine = machine_ratio(group.ratios, group.ratio_starts);
  if (options.for_page) {
    figures.ratio_order = in_order(group.ratios);
    if (group.ratios.size() <= ratios_marked) figures.ratios = group.ratios;
    figures.ratio_spread = spread_of(group.ratios);
  }
  figures.paired = paired_ratio(group.ratios, group.ratio_signs);
  group.ratios = {};  // paired: no longer needed
  return figures;
}


// Why the flip test may not compare two inputs of one divbench-run, or "" when it may: every
// round's positions must be the places that the order drawn from its session's seed gave the
// two programs, warm-up rounds counted, session by session.
std::string flips_refused(const Input& base, const Input& later) {
  const std::vector<InputSession> sessions = sessions_of(base), later_sessions = sessions_of(later);
  if (base.positions.empty() || base.positions.size() != later.positions.size() ||
      sessions.size() != later_sessions.size())
    return "the files' rounds differ";
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    const InputSession& session = sessions[s];
    const std::string* seed = session.value(runs_file::seed);
    const std::string* later_seed = later_sessions[s].value(runs_file::seed);
    if (!seed || !later_seed || *seed != *later_seed)
      return "the files give no seed, or different ones";
    char* end = nullptr;
    const unsigned long long seed_value = std::strtoull(seed->c_str(), &end, 10);
    const std::optional<std::uint64_t> warmup = runs_file::warmup_of(
        session.value(runs_file::warmup), session.value(runs_file::rounds));
    if (*end || seed->empty() || !warmup) return "the header's seed or warm-up rounds do not read";
    const std::size_t first = session.first_round;
    const std::size_t last =
        s + 1 < sessions.size() ? sessions[s + 1].first_round : base.positions.size();
    if (later_sessions[s].first_round != first) return "the files' rounds differ";
    if (first == last) continue;
    std::mt19937_64 random(seed_value);
    const std::uint32_t m = base.places[first];
    std::uint64_t drawn = 0;  // orders drawn, the warm-up rounds' first
    std::size_t base_index = 0, later_index = 0;
    for (std::size_t r = first; r < last; ++r) {
      const std::uint64_t round = base.round_numbers[r];
      if (base.places[r] != m || later.places[r] != m)
        return "round " + std::to_string(round) + " has another number of programs";
      std::vector<std::size_t> order;
      while (drawn < *warmup + round)
        order = round_order(m, random), ++drawn;
      const std::size_t b = order[base.positions[r] - 1], l = order[later.positions[r] - 1];
      if (r == first) base_index = b, later_index = l;
      if (b != base_index || l != later_index || b == l)
        return "the positions of round " + std::to_string(round) + " are not the order of seed " +
               *seed;
    }
  }
  return "";
}

// The sessions' medians of a later file against a base file's, as two unpaired groups: the
// Hodges-Lehmann ratio with the rank-sum interval and p, counted in sessions.
Estimate sessions_compared(std::vector<double> base, std::vector<double> later) {
  std::sort(base.begin(), base.end());
  std::sort(later.begin(), later.end());
  return shift_of_logs(logarithms_of(base), logarithms_of(later));
}

// Whether two inputs come from the same divbench-run sessions, one for one, with the same
// rounds: then their runs pair by round.
bool same_sessions(const Input& base, const Input& later) {
  const std::vector<InputSession> sessions = sessions_of(base), later_sessions = sessions_of(later);
  if (sessions.size() != later_sessions.size() || base.round_numbers != later.round_numbers)
    return false;
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    const std::string* a = sessions[s].value(runs_file::run_id);
    const std::string* b = later_sessions[s].value(runs_file::run_id);
    if (!a || !b || *a != *b) return false;
  }
  return true;
}

// Every later group against the base, per label of the base that it has: paired by round
// (run k against run k) where both come from one divbench-run and have as many runs of the
// label, or as asked. The unpaired estimates wait for the summaries, as they sort the counts.
std::optional<std::string> pair_up(std::vector<Group>& groups, const std::vector<Input>& inputs,
                                   const Options& options, Figures& figures) {
  const Group& base = groups.front();
  for (std::size_t g = 1; g < groups.size(); ++g) {
    const bool one_run = same_sessions(inputs.front(), inputs[g]);
    std::string refusal = "not asked";
    if (one_run && options.test == PairedTest::flips && options.pairing != Pairing::unpaired) {
      refusal = flips_refused(inputs.front(), inputs[g]);
      if (!refusal.empty())
        figures.warnings.push_back(groups[g].file + " against " + base.file +
                                   ": the flip test cannot pair them (" + refusal +
                                   "): compared by the sign test on the rounds' ratios");
    }
    for (const Series& series : base.series) {
      const auto later = groups[g].index.find(series.label);
      if (later == groups[g].index.end()) continue;
      const Counts& x = series.counts;
      const Counts& y = groups[g].series[later->second].counts;
      if (options.pairing == Pairing::paired && x.size() != y.size())
        return "--paired needs as many runs of each label in every FILE; " + series.label +
               " has " + std::to_string(x.size()) + " in " + base.file + " and " +
               std::to_string(y.size()) + " in " + groups[g].file;
      Comparison c{};
      c.label = series.label, c.base = base.file, c.file = groups[g].file, c.test = Test::rank_sum;
      c.base_sessions = base.sessions, c.sessions = groups[g].sessions;
      c.paired = x.size() == y.size() && (options.pairing == Pairing::paired ||
                                          (options.pairing == Pairing::automatic && one_run));
      if (!c.paired && options.pairing == Pairing::automatic) {
        // Separate sessions: each session's median is one draw of the machine's state, and the
        // sessions are the units.
        c.unit = Unit::sessions;
        c.test = Test::sessions;
        c.estimate = sessions_compared(session_medians(x, series.starts),
                                       session_medians(y, groups[g].series[later->second].starts));
        c.cannot_tell = std::min(c.estimate.base_runs, c.estimate.runs) < least_sessions_compared;
        if (c.cannot_tell) c.estimate.low = c.estimate.high = std::nullopt;
      }
      if (c.paired) {
        c.unit = Unit::paired_rounds;
        std::vector<double> ratios, x_logs, y_logs;
        Signs signs;
        for (std::size_t k = 0; k < x.size(); ++k) {
          if (x[k] > 0 && y[k] > 0) {
            ratios.push_back(static_cast<double>(y[k]) / static_cast<double>(x[k]));
            signs.add(x[k], y[k]);
          }
        }
        // the flip test pairs round k with round k: one count of the label a round
        if (refusal.empty() && x.size() == inputs[g].round_numbers.size()) {
          for (std::size_t k = 0; k < x.size(); ++k) {
            if (x[k] > 0 && y[k] > 0) {
              x_logs.push_back(std::log(static_cast<double>(x[k])));
              y_logs.push_back(std::log(static_cast<double>(y[k])));
            }
          }
        }
        const bool flips = x_logs.size() >= least_flip_rounds;
        c.drift = drift_of(ratios, options, series.label + " of " + c.file + " against " + c.base,
                           figures.warnings);
        if (options.for_page) c.order = in_order(ratios);
        c.test = flips ? Test::flips : Test::sign;
        c.estimate = !flips          ? paired_ratio(ratios, signs)
                     : options.quick ? flip_test(x_logs, y_logs, FlipWay::normal)
                                     : flip_test(x_logs, y_logs);
      }
      figures.comparisons.push_back(std::move(c));
    }
  }
  return std::nullopt;
}

// The labels that no comparison covers: those that the base lacks, and the base's that no
// later group has; and the labels that one group alone has.
void uncompared(const std::vector<Group>& groups, Figures& figures) {
  std::unordered_set<std::string_view> seen;
  for (const Group& group : groups) {
    for (const Series& series : group.series) {
      const auto holds = [&](const Group& other) { return other.index.contains(series.label); };
      const auto holders = std::count_if(groups.begin(), groups.end(), holds);
      if (holders == 1) figures.only_in.emplace_back(group.file, series.label);
      const bool compared = holds(groups.front()) && holders > 1;
      if (compared || !seen.insert(series.label).second) continue;
      std::vector<std::string> files;  // named only for a label left uncompared, which is rare
      for (const Group& other : groups)
        if (holds(other)) files.push_back(other.file);
      figures.not_compared.push_back({series.label, std::move(files)});
    }
  }
}

}  // namespace

std::string verdict_words(Finding f, double threshold) {
  switch (f) {
    case Finding::higher:
      return "slower";
    case Finding::lower:
      return "faster";
    case Finding::within: {
      char text[32];
      std::snprintf(text, sizeof text, "within %g%%", threshold * 100);
      return text;
    }
    case Finding::none:
      break;
  }
  return "no difference shown";
}

std::optional<std::string> analyse(std::vector<Group>& groups, std::vector<Input> inputs,
                                   const Options& options, Figures& figures) {
  figures.options = options;
  figures.inputs = std::move(inputs);
  figures.warnings = options.warnings;
  recorded_warnings(figures.inputs, figures);
  for (const Input& input : figures.inputs)
    figures.warnings.insert(figures.warnings.end(), input.warnings.begin(), input.warnings.end());
  const auto name_of = [&](std::size_t g) {
    if (options.compare) return figures.inputs[g].name;
    return figures.inputs.size() == 1 ? figures.inputs.front().name : std::string("the input");
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<const Input*> own;
    for (std::size_t i = 0; i < figures.inputs.size(); ++i)
      if (!options.compare || i == g) own.push_back(&figures.inputs[i]);
    const std::optional<Cycles> cycles = cycles_of(own, options);
    if (cycles) cycles_warnings(*cycles, own, figures.warnings);
    figures.groups.push_back(
        in_file_order(groups[g], name_of(g), options, cycles, figures.warnings));
    figures.groups.back().divider = divider_of(own);
    figures.groups.back().builds = pooled_builds(own, figures.warnings);
  }
  if (options.compare)
    if (auto wrong = pair_up(groups, figures.inputs, options, figures)) return wrong;

  for (std::size_t g = 0; g < groups.size(); ++g) {
    GroupFigures& group = figures.groups[g];
    for (std::size_t i = 0; i < groups[g].series.size(); ++i) {
      LabelFigures& label = group.labels[i];
      label.summary = summarise(groups[g].series[i].counts);
      if (group.cycles && group.cycles->given && label.summary.median > 0)
        label.cycles_per_division =
            label.summary.median / divisions_per_pass * group.cycles->figure;
      if (options.histogram || options.for_page)
        label.bins = histogram(groups[g].series[i].counts, label.summary);
    }
    const LabelFigures* single = find(group, "float");
    const LabelFigures* dual = find(group, "Double");
    group.both_labels = single && dual;
    // A ratio of counts means something only between counts above 0, as a run's do.
    if (group.both_labels && single->summary.median > 0 && dual->summary.median > 0)
      group.median_ratio = dual->summary.median / single->summary.median;
    outlier_warnings(group, name_of(g), figures.warnings);
  }

  // The unpaired comparisons, now that nothing needs the counts in order. A group's figures
  // list its labels in the order of its series: the index of one is the other's.
  std::size_t next = 0;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups.front().series.size(); ++i) {
      const auto later = groups[g].index.find(groups.front().series[i].label);
      if (later == groups[g].index.end()) continue;
      Comparison& c = figures.comparisons[next++];
      c.base_summary = figures.groups.front().labels[i].summary;
      c.summary = figures.groups[g].labels[later->second].summary;
      if (c.unit == Unit::sessions)  // the runs the sessions' medians come from
        c.estimate.base_runs = c.base_summary.runs, c.estimate.runs = c.summary.runs;
      if (!c.paired && c.unit == Unit::runs)
        c.estimate =
            compare_groups(groups.front().series[i].counts, groups[g].series[later->second].counts);
    }
  }
  if (options.compare) uncompared(groups, figures);
  if (options.compare) separate_runs_warnings(figures.inputs, figures.warnings);
  std::unordered_set<std::string> compared;
  for (const Comparison& c : figures.comparisons) {
    compared.insert(c.base + '\0' + c.label);
    compared.insert(c.file + '\0' + c.label);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    bool pinned = false;
    for (std::size_t i = 0; i < figures.inputs.size(); ++i)
      if (!options.compare || i == g) pinned = pinned || figures.inputs[i].value(runs_file::pinned_cpu);
    left_out_warning(figures.groups[g], name_of(g), pinned, compared, figures.warnings);
  }
  return std::nullopt;
}

std::string divider_bound(double multiple) {
  // A tenth either way, and a rounding error beyond it.
  if (multiple <= 0) return "not known";
  if (multiple < 0.9 - 1e-9) return "faster than the divider, so not one scalar division at a time";
  if (multiple <= 1.1 + 1e-9) return "bound by the divider";
  return "bound by other work than the divider";
}

}  // namespace summary
