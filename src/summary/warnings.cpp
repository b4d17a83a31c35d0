// SPDX-License-Identifier: MIT
#include "summary/warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace summary {

namespace {

// A fraction as a percentage of two significant digits: "12%", "1.5%", "0.52%".
std::string percent(double fraction) {
  char text[32];
  const double value = fraction * 100;
  std::snprintf(text, sizeof text, value >= 10 ? "%.0f%%" : "%.2g%%", value);
  return text;
}


// The leading share of a finding the input records, "12.5% of CPU 3's time": 0.125; or none.
std::optional<double> share_of(const Input& input, std::string_view key) {
  const std::string* value = input.value(key);
  return value ? runs_file::share_of(*value) : std::nullopt;
}

}  // namespace

std::string drift_warning(const std::string& what, const Estimate& e) {
  const double r = *e.ratio;
  return what + " drifts: its last third is " + percent(std::abs(r - 1)) +
         (r < 1 ? " below" : " above") +
         " its first; the machine changed during the runs, and the interval covers these runs"
         " only";
}

// What a group's clock figures call for: those that read low, with their cause where the
// inputs' records tell it, and a spread of the sound ones, which a changing clock makes.
void cycles_warnings(const Cycles& c, const std::vector<const Input*>& inputs,
                     std::vector<std::string>& warnings) {
  if (c.given) return;
  const auto add = [&](const std::string& warning) {
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
      warnings.push_back(warning);
  };
  char text[512];
  if (c.read_low) {
    double other = 0, stolen = 0;
    bool recorded = false;  // divbench-run measured the pinned CPU while the rounds ran
    bool warned = false;    // and found other work or steal time enough to warn of it
    for (const Input* input : inputs) {
      for (const std::string_view key : {runs_file::other_work, runs_file::steal})
        if (const std::string* value = input->value(key)) {
          recorded = true;
          warned = warned || runs_file::warning_in(*value);
        }
      other = std::max(other, share_of(*input, runs_file::other_work).value_or(0));
      stolen = std::max(stolen, share_of(*input, runs_file::steal).value_or(0));
    }
    // No change of the core's clock halves it under load: a chain that read below half the
    // densest figure was interrupted, whether or not the records saw by what.
    const bool deep = c.lowest < 0.5 * c.reference;
    const std::string seen = percent(other) + " of its time went to other work, " +
                             percent(stolen) + " to the hypervisor";
    const std::string cause =
        warned || other > 0.05 || stolen > 0.01
            ? "other work shared the pinned CPU (" + seen + "), and a chain it interrupts" +
                  " only ever reads low; keep other work off the pinned CPU"
        : recorded && deep
            ? "little other work was seen on the pinned CPU (" + seen + "), yet a chain read" +
                  " below half the densest figure, which only an interruption does (the" +
                  " kernel's, or the host's where it is not counted as steal time); a chain" +
                  " that ran while the core's clock slowed reads low too"
        : recorded
            ? "no other work was seen on the pinned CPU, so the core's clock slowed during them;"
              " a fixed frequency would steady it"
            : "a chain that other work interrupts reads low, and so does one that ran while the"
              " core's clock slowed; keep other work off the pinned CPU";
    std::snprintf(text, sizeof text,
                  "%llu of %llu rounds' clock figures read low (%.4f to below %.4f, against %.4f"
                  " for the densest of them) and are left out of the cycles per tick%s: %s",
                  static_cast<unsigned long long>(c.read_low),
                  static_cast<unsigned long long>(c.read_low + c.rounds), c.lowest,
                  sound_share * c.reference, c.reference,
                  c.measured() ? "" : ", which are not measured", cause.c_str());
    add(text);
  }
  if (c.rounds >= 2 && (c.high - c.low) / c.reference > 0.05) {
    std::snprintf(text, sizeof text,
                  "divbench-clock's sound figures vary by %.1f%% over the rounds (%.4f to %.4f):"
                  " the core's clock changed during the runs; the cycles per division take each"
                  " round's own figure, and a fixed frequency would steady them",
                  (c.high - c.low) / c.reference * 100, c.low, c.high);
    add(text);
  }
}

// A caution for each later input that a separate invocation recorded: its runs cannot pair with
// the base's by round, and the machine's state may differ between the two, as their headers say.
void separate_runs_warnings(const std::vector<Input>& inputs, std::vector<std::string>& warnings) {
  const Input& base = inputs.front();
  for (std::size_t g = 1; g < inputs.size(); ++g) {
    const std::string* base_run = base.value(runs_file::run_id);
    const std::string* run = inputs[g].value(runs_file::run_id);
    if ((!base_run && !run) || (base_run && run && *base_run == *run)) continue;
    std::string differ;
    for (const char* key : {"load", "hypervisor", "cpu-model", "pinned-cpu", "other-work"}) {
      const std::string* a = base.value(key);
      const std::string* b = inputs[g].value(key);
      if (a && b && *a != *b)
        differ += std::string(differ.empty() ? "" : "; ") + key + " " + *b + " against " + *a;
    }
    warnings.push_back(inputs[g].name + " and " + base.name + " come from separate runs (run-id " +
                       (run ? *run : "none") + " and " + (base_run ? *base_run : "none") +
                       "): their runs are not paired by round, and the machine may have changed"
                       " between them" +
                       (differ.empty() ? "" : " (" + differ + ")") +
                       "; run the builds together in one divbench-run to pair them");
  }
}

// The builds that the inputs' sessions name in their "# build:" lines, each once in the order
// read, when they are more than one; and a warning that names them with their files.
std::vector<std::string> pooled_builds(const std::vector<const Input*>& inputs,
                                       std::vector<std::string>& warnings) {
  std::vector<std::string> builds, files;
  for (const Input* input : inputs)
    for (const InputSession& session : sessions_of(*input))
      if (const std::string* build = session.value(runs_file::build);
          build && std::find(builds.begin(), builds.end(), *build) == builds.end())
        builds.push_back(*build), files.push_back(input->name);
  if (builds.size() < 2) return {};
  std::string named;
  for (std::size_t i = 0; i < builds.size(); ++i)
    named += (i == 0 ? "" : i + 1 == builds.size() ? " and " : ", ") + builds[i] + " (in " +
             files[i] + ")";
  warnings.push_back("the input pools runs of " + std::to_string(builds.size()) +
                     " different builds into one group: " + named +
                     "; compare them with --compare, or run them together in one divbench-run");
  return builds;
}

// Runs at or below 0 ticks that a ratio or a comparison left out: of the Double/float pairs, and
// of every label compared (`compared`: file, NUL, label). Under divbench-run's pinning no
// migration explains them: the counter does.
void left_out_warning(const GroupFigures& group, const std::string& name, bool pinned,
                      const std::unordered_set<std::string>& compared,
                      std::vector<std::string>& warnings) {
  std::string parts;
  if (group.unpaired) parts = std::to_string(group.unpaired) + " of the Double/float runs";
  for (const LabelFigures& label : group.labels) {
    if (label.not_positive && compared.contains(group.file + '\0' + label.label))
      parts += (parts.empty() ? "" : ", ") + std::to_string(label.not_positive) + " " +
               label.label + (label.not_positive == 1 ? " run" : " runs") + " of the comparisons";
  }
  if (parts.empty()) return;
  warnings.push_back(
      name + ": runs at or below 0 ticks left out (" + parts +
      (pinned ? "): the runs were pinned to one processor, so its counter is at fault: it is not"
                " invariant, or is virtual; measure on a processor with an invariant counter"
              : "): the process moved between processors during a pass, whose counters need not"
                " agree; pin it to one processor"));
}

void outlier_warnings(const GroupFigures& group, const std::string& name,
                      std::vector<std::string>& warnings) {
  for (const LabelFigures& label : group.labels) {
    const std::uint64_t far = label.summary.below + label.summary.above;
    if (!far) continue;
    warnings.push_back(label.label + " in " + name + ": " + std::to_string(far) + " of " +
                       std::to_string(label.summary.runs) +
                       (far == 1 ? " runs is a far outlier" : " runs are far outliers") +
                       ", beyond 3 interquartile ranges of the quartiles; other work interrupted " +
                       (far == 1 ? "it" : "them") +
                       ": measure on a quiet machine, pinned to one processor");
  }
}

// The warnings that the runner recorded in the inputs, each once: every "# key: found (warning:
// TEXT)" line of a header or of the end, as it found the machine, the build or the divider.
void recorded_warnings(const std::vector<Input>& inputs, Figures& figures) {
  std::vector<std::string>& warnings = figures.warnings;
  for (const Input& input : inputs)
    for (const InputSession& session : input.sessions)
      for (const auto& [key, value] : session.metadata) {
        const std::optional<std::string> warning = runs_file::warning_in(value);
        if (!warning || std::find(warnings.begin(), warnings.end(), *warning) != warnings.end())
          continue;
        warnings.push_back(*warning);
        if (is_machine_key(key)) figures.machine_warnings.emplace_back(key, *warning);
      }
}


bool is_machine_key(std::string_view key) {
  for (const std::string_view machine : {"checks", "governor", "boost", "hypervisor",
                                         "invariant-tsc", "clocksource", "power", "smt-sibling"})
    if (key == machine) return true;
  return false;
}

}  // namespace summary
