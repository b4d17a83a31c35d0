// SPDX-License-Identifier: MIT
#include "costs/output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "common/json_string.h"
#include "common/text.h"

namespace costs {

using common::json_string;

namespace {

// "13.02 +0.4%": the figure, and how far the repetitions' median lies above it (or, a hair,
// below, where the figure's state starts above the lowest runs), which one interrupted
// repetition cannot move far; "-" when not measured.
std::string with_spread(const Figure& f) {
  char text[48];
  // Tested before the division below, which an unmeasured figure would turn into a division by 0.
  if (f.value <= 0) return "-";
  // A figure of 13.00 with a median of 13.05 gives 100 * (13.05 / 13.00 - 1) = 0.38, printed as
  // "13.00 +0.4%". The sign is written for positive values too.
  std::snprintf(text, sizeof text, "%.2f %+.1f%%", f.value, 100 * (f.median / f.value - 1));
  return text;
}

// `format` must take exactly one double; the result is cut at 31 characters.
std::string number(double value, const char* format = "%.2f") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A figure, or null when it was not measured.
std::string json_value(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  // Zero stands for "not measured" here, so this does not suit a value for which 0 is a real
  // result; such values are printed directly.
  return value > 0 ? text : "null";
}

// Writes one member of an object without a comma before or after it; the caller puts the
// separators.
void json_range(std::FILE* out, const char* key, const Figure& f) {
  std::fprintf(out, "\"%s\": {\"median\": %s, \"lowest\": %s, \"highest\": %s}", key,
               json_value(f.median).c_str(), json_value(f.low).c_str(), json_value(f.high).c_str());
}

// Like json_range, it leaves the separators around the member to the caller.
void json_figure(std::FILE* out, const char* key, const Figure& f) {
  // A share is a number even where no state holds a quarter of the runs: 0 then, not null.
  std::fprintf(out, "\"%s\": {\"figure\": %s, \"share\": %.4f, \"other\": ", key,
               json_value(f.value).c_str(), f.share);
  // An upper state exists only when `other` is above 0, and its share is then that of a quorum of
  // the runs, so json_value does not turn it into null.
  if (f.other > 0)
    std::fprintf(out, "{\"figure\": %s, \"share\": %s}", json_value(f.other).c_str(),
                 json_value(f.other_share).c_str());
  else
    std::fputs("null", out);
  std::fprintf(out, ", \"median\": %s, \"lowest\": %s, \"highest\": %s, \"runs\": [",
               json_value(f.median).c_str(), json_value(f.low).c_str(), json_value(f.high).c_str());
  // A repetition that was left out is written as null and not skipped, so that a run's place in
  // the list remains its repetition's number.
  for (std::size_t i = 0; i < f.runs.size(); ++i)
    std::fprintf(out, "%s%s", i ? ", " : "", f.runs[i] ? json_value(*f.runs[i]).c_str() : "null");
  std::fputs("]}", out);
}

}  // namespace

// The cases are tried in order: nothing to judge by, quiet at the first measurement, quiet after
// waiting, still busy. The first must come before the others, because an empty `busy` also results
// when no multiplication could be judged, and would otherwise be reported as quiet.
std::string core_line(const Report& report) {
  char text[256];
  // One reference row with a latency above 0 and up to 8 cycles is enough to judge by; the limit
  // is the one busy_core is described with.
  if (std::none_of(report.costs.rows.begin(), report.costs.rows.end(), [](const Row& row) {
        return row.reference && row.latency.value > 0 && row.latency.value <= 8;
      }))
    return "The core's other thread: not judged, as no multiplication was measured in a core's"
           " cycles (8 at most).";
  if (report.busy.empty() && report.measurements <= 1)
    return "The core's other thread: quiet, as the multiplications' figures show.";
  // Here more than one measurement was made and the last saw nothing, so the waiting paid off.
  if (report.busy.empty()) {
    std::snprintf(text, sizeof text,
                  "The core's other thread: busy, then quiet: the table waited %.1f s for it and"
                  " measured %d times; these figures are the last.",
                  report.waited, report.measurements);
    return text;
  }
  // A patience of 0 means that no second measurement was wanted, so the text speaks of no waiting
  // time.
  if (report.patience > 0)
    std::snprintf(text, sizeof text,
                  "The core's other thread: busy (%s), and still after %.1f s of %g s of patience:",
                  report.busy.c_str(), report.waited, report.patience);
  else
    std::snprintf(
        text, sizeof text,
        "The core's other thread: busy (%s), not waited for (--patience=0):", report.busy.c_str());
  std::string line = text;
  line += " the floating-point rows may read off by several %; run again later. Marked busy:";
  // A space before the first name and a comma before the later ones: rows "a" and "b" are added as
  // " a, b", and the full stop follows at the end.
  const char* separator = " ";
  for (const Row& row : report.costs.rows)
    if (row.kind != 'i') line += separator + row.form, separator = ", ";
  // The list leaves out the integer rows, by the same test that sets "busy_core" in write_json.
  return line + ".";
}

// Also false when there is no self-check, and the test of the pointer must come first, as it is
// null then. A caller that needs to tell "failed" from "not made" has to look at self_check
// itself.
bool Report::reliable() const {
  return self_check && conversion_reliable(costs.check, self_check->cycles);
}

std::string self_check_line(const Report& report) {
  // A null pointer means that this target has no chain to check with; it is not a failed check.
  const SelfCheck* check = report.self_check;
  if (!check)
    return "Self-check: not made: no chain takes the same cycles on every core of this target.";
  // Stays 0 when the chain was not measured, which the last branch reports apart from a figure
  // that is merely too far off.
  const double figure = report.costs.check.value;
  char text[320];
  // Past this test, a measured figure is given with its distance from the expected one: 4.2 cycles
  // against 4 gives 100 * |4.2 / 4 - 1| = 5.0%.
  if (report.reliable())
    std::snprintf(text, sizeof text,
                  "Self-check: a chain of %s takes %.2f cycles each, against the %g it takes on"
                  " every core: the conversion holds.",
                  check->name, figure, check->cycles);
  else if (figure > 0)
    std::snprintf(text, sizeof text,
                  "Self-check: a chain of %s takes %.2f cycles each, %.1f%% from the %g it takes on"
                  " every core: these figures are not reliable; run again on a quieter CPU.",
                  check->name, figure, 100 * std::fabs(figure / check->cycles - 1), check->cycles);
  else
    std::snprintf(text, sizeof text,
                  "Self-check: the chain of %s was not measured: these figures are not reliable;"
                  " run again on a quieter CPU.",
                  check->name);
  return text;
}

namespace {

// A line of text formatted as printf formats it.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  // Two lists are needed because the text is formatted twice, first to learn its length and then
  // to write it, and a va_list cannot be read again once vsnprintf has used it.
  va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // One character more than the length, for the terminating zero that vsnprintf writes; pop_back
  // takes it off again. For "%d" with 42 the length is 2, the buffer 3, the result "42". An
  // encoding error gives a negative length, treated as 0, and so an empty string.
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  return text;
}

}  // namespace

void write_table(std::FILE* out, const Report& report, bool wide) {
  // Prose fits 100 columns unless --wide asks for a line a sentence; the table's rows do not
  // wrap.
  const auto put = [&](const std::string& text) {
    // Every sentence given to `put` ends its own line; the table's rows and its legend are written
    // past it, so `wide` does not alter them.
    std::fprintf(out, "%s\n", (wide ? text : common::wrapped(text)).c_str());
  };
  const Costs& c = report.costs;
  // The answer first: that the figures cannot be trusted, when the self-check says so, and the
  // passes' verdict; then the table; then how it was measured and what the machine showed.
  const bool unreliable = report.self_check && !report.reliable();
  // The self-check's line is printed once: here when the check was made and failed, otherwise near
  // the end, where a check that was not made is also reported.
  if (unreliable) put(self_check_line(report));
  for (const Pass& pass : report.passes) {
    // Stays empty when there were too few runs for an interval, and the sentence then simply goes
    // without it. The two ends are present or absent together.
    char interval[64] = "";
    if (pass.low)
      std::snprintf(interval, sizeof interval, " (its runs %.2f to %.2f)", to_hundredths(*pass.low),
                    to_hundredths(*pass.high));
    put(
        formatted("%s pass: %.2f cycles per division, %.2f × %s's median run of %.4f cycles of"
                  " reciprocal throughput on the passes' operands%s: %s",
                  pass.label.c_str(), pass.cycles_per_division, to_hundredths(pass.multiple),
                  report.divider.c_str(), pass.divider, interval, pass.bound.c_str()));
  }
  // At least the 4 characters of the heading "form", and otherwise the longest name, so that the
  // columns line up.
  std::size_t width = 4;
  for (const Row& row : c.rows) width = std::max(width, row.form.size());
  const bool modelled = report.model && !report.model->forms.empty();
  // The widths are repeated in the rows' format below and must be changed in both; most of them
  // are the lengths of the headings, such as 16 for "latency (cycles)". The `*` takes an int,
  // hence the cast.
  std::fprintf(out, "%-*s  %8s  %-16s  %-30s  %11s  %6s%s\n", static_cast<int>(width), "form",
               "elements", "latency (cycles)", "reciprocal throughput (cycles)", "per element",
               "in mul", modelled ? "  model latency  model throughput" : "");
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const Row& row = c.rows[i];
    std::string model;
    // The model's figures are matched to the rows by position, so the model must have been run on
    // the same forms in the same order as the measurement. A model with fewer forms than rows
    // would make at() throw.
    if (modelled) {
      const Modelled& m = report.model->forms.at(i);
      char text[64];
      // 13 and 16 are the lengths of "model latency" and "model throughput". A form with a reason
      // in `why` has no figures to show, and the reason itself is printed below the table.
      std::snprintf(text, sizeof text, "  %13s  %16s",
                    m.why.empty() ? number(m.latency).c_str() : "-",
                    m.why.empty() ? number(m.throughput).c_str() : "-");
      model = text;
    }
    // "-" where a figure was not measured, "n/a" where there is none to measure: no
    // multiplication of the kind of an integer division, nor of a multiplication itself.
    const bool applies = row.kind != 'i' && !row.reference;
    // The strings built in these arguments live until the call has ended, so passing their c_str()
    // is valid; keeping such a pointer for a later statement would not be.
    std::fprintf(out, "%-*s  %8d  %-16s  %-30s  %11s  %6s%s\n", static_cast<int>(width),
                 row.form.c_str(), row.elements, with_spread(row.latency).c_str(),
                 with_spread(row.throughput).c_str(),
                 row.per_element > 0 ? number(row.per_element).c_str() : "-",
                 !applies              ? "n/a"
                 : row.multiplications ? number(*row.multiplications, "%.1f").c_str()
                                       : "-",
                 model.c_str());
  }
  // Written with fputs, so a percent sign stands for itself here; in the formatted texts below it
  // has to be doubled.
  std::fputs(
      "Latency: cycles from one instruction's operands to its result. Reciprocal throughput:\n"
      "cycles per instruction when many independent ones are in flight. +N%: how far the median\n"
      "run lies above the figure (-N%: below). -: not measured, as fewer than 5 runs had a sound\n"
      "clock. In mul: a ratio of reciprocal throughputs, the division's over the\n"
      "multiplication's of the same precision and width; n/a: no such multiplication (integer\n"
      "rows, multiplications).\n",
      out);
  // The two counts are cast because the type behind std::uint64_t differs between platforms, while
  // %llu expects unsigned long long.
  put(formatted(
      "Core cycles on CPU %d: 1 tick = %.4f cycles (%.4f to %.4f; %llu interrupted "
      "figures left out; %llu runs clocked by the self-check's chain, where the chains of "
      "additions read slower). Each figure is the low end of the lowest state that holds a "
      "quarter of its %d runs, each in cycles by the clock beside it: the median of the "
      "runs within 2%% of the lowest run that starts one.",
      report.cpu, c.cycles_per_tick.value, c.cycles_per_tick.low, c.cycles_per_tick.high,
      static_cast<unsigned long long>(c.read_low), static_cast<unsigned long long>(c.witnessed),
      c.repetitions));
  // The figures whose runs fell into two states, each holding a quarter of them.
  for (const Row& row : c.rows)
    for (const auto& [name, f] :
         {std::pair("latency", &row.latency), std::pair("reciprocal throughput", &row.throughput)})
      if (f->other > 0)
        put(formatted(
            "Two states: %s %s, %.2f in %.0f%% of the runs (the figure) and %.2f in "
            "%.0f%%.",
            row.form.c_str(), name, f->value, 100 * f->share, f->other, 100 * f->other_share));
  // Printed for a quiet core as well, so that the reader sees that the question was asked.
  put(core_line(report));
  // Left out only when the same line already opened the output.
  if (!unreliable) put(self_check_line(report));
  // The divider for the passes: its median run on their own operands, which the passes' median
  // runs are set beside, like against like, and which divbench-run reads; beside it its row's
  // median run on fixed operands.
  for (const Row& row : c.rows)
    if (row.form == report.divider && report.grid.value > 0)
      put(
          formatted("The passes' division: %s. On the passes' own operands (the grid's i / j, "
                    "divisions by 0 included) its median run takes %.4f cycles of reciprocal "
                    "throughput (its runs %.4f to %.4f), on the table's fixed operands %.4f; the "
                    "passes' median runs are set beside the first, like against like.",
                    row.form.c_str(), report.grid.value, report.grid.low, report.grid.high,
                    row.throughput.median));
    else if (row.form == report.divider)
      put(
          formatted("The passes' division: %s; its median run on the table's fixed operands "
                    "takes %.4f cycles of reciprocal throughput.",
                    row.form.c_str(), row.throughput.median));
  // The note is optional text from the caller; nothing is printed for an empty one.
  if (!report.passes_note.empty()) put(report.passes_note);
  // Three cases: no model was asked for and nothing is said, one was asked for but no tool was
  // found, or a tool ran. `m` must be tested before it is used.
  if (const std::optional<Model>& m = report.model; m && m->tool.empty()) {
    put("Model: none (" + m->why + ").");
  } else if (m) {
    // With "native" asked and resolved to "znver4", this reads "modelling znver4 (asked: native)";
    // a processor asked for by its own name is not repeated.
    put("Model: llvm-mca of LLVM " + m->version + " (" + m->tool + "), modelling " +
        (m->cpu.empty() ? m->asked : m->cpu) +
        (m->asked == m->cpu ? "" : " (asked: " + m->asked + ")") + ".");
    // Explains the "-" entries in the model's columns. The loop is bound by both lists, as their
    // lengths need not agree here.
    for (std::size_t i = 0; i < m->forms.size() && i < c.rows.size(); ++i)
      if (!m->forms[i].why.empty())
        put("Model: " + c.rows[i].form + " not modelled: " + m->forms[i].why);
  }
}

// The object is written piece by piece, and each piece brings its own commas, so a member that is
// added or moved must keep them right. json_string supplies the quotes around a text as well as
// the escapes. The numbers come from printf, so the locale's decimal point must be a full stop for
// the result to be JSON.
void write_json(std::FILE* out, const Report& report) {
  const Costs& c = report.costs;
  std::fprintf(out, "{\n  \"program\": \"divbench-costs\",\n  \"version\": \"%s\",\n",
               DIVBENCH_VERSION);
  // The answer first: the passes' verdict beside the divider and the self-check's word on the
  // conversion; then the clock, the forms and the machine's state.
  std::fprintf(out, "  \"divider\": %s,\n  \"passes\": [", json_string(report.divider).c_str());
  // The comma is put before each element but the first, so the last one has none after it, which
  // JSON would not accept.
  for (std::size_t i = 0; i < report.passes.size(); ++i) {
    const Pass& p = report.passes[i];
    // These keep four decimals, where the table shows the multiple and its interval rounded to
    // hundredths.
    std::fprintf(out,
                 "%s\n    {\"pass\": %s, \"cycles_per_division\": %.4f, \"divider\": %s, "
                 "\"fixed_operands\": %s, \"multiple\": %.4f, \"low\": %s, \"high\": %s, "
                 "\"bound\": %s}",
                 i ? "," : "", json_string(p.label).c_str(), p.cycles_per_division,
                 json_value(p.divider).c_str(), json_value(p.fixed).c_str(), p.multiple,
                 p.low ? json_value(*p.low).c_str() : "null",
                 p.high ? json_value(*p.high).c_str() : "null", json_string(p.bound).c_str());
  }
  // Without passes the bracket closes at once, giving "[]"; otherwise it goes on a line of its
  // own.
  std::fprintf(out, "%s],\n  \"passes_note\": %s,\n  ", report.passes.empty() ? "" : "\n  ",
               json_string(report.passes_note).c_str());
  // The divider on the passes' operands, measured with the passes: null without them.
  if (report.grid.value > 0)
    json_figure(out, "passes_operands", report.grid);
  else
    std::fputs("\"passes_operands\": null", out);
  std::fputs(",\n  \"self_check\": ", out);
  // Null means that the check was not made; a check that was made but gave no figure is an object
  // whose "figure" is null.
  if (report.self_check)
    std::fprintf(out, "{\"form\": %s, \"expected\": %g, \"figure\": %s, \"reliable\": %s}",
                 json_string(report.self_check->name).c_str(), report.self_check->cycles,
                 json_value(report.costs.check.value).c_str(),
                 report.reliable() ? "true" : "false");
  else
    std::fputs("null", out);
  std::fprintf(out, ",\n  \"cpu\": %d,\n  \"repetitions\": %d,\n  ", report.cpu, c.repetitions);
  json_range(out, "cycles_per_tick", c.cycles_per_tick);
  // Counts are printed as they are, without json_value, because 0 is a true result for them.
  std::fprintf(out, ",\n  \"clock_read_low\": %llu,\n  \"clock_witnessed\": %llu",
               static_cast<unsigned long long>(c.read_low),
               static_cast<unsigned long long>(c.witnessed));
  std::fputs(",\n  \"forms\": [", out);
  // The rows stay in the table's order, and numbers that were not measured stay as null, so every
  // form has the same members apart from "model".
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const Row& row = c.rows[i];
    std::fprintf(out, "%s\n    {\"form\": %s, \"elements\": %d, ", i ? "," : "",
                 json_string(row.form).c_str(), row.elements);
    json_figure(out, "latency", row.latency);
    std::fputs(", ", out);
    json_figure(out, "throughput", row.throughput);
    // Null covers both of the table's cases, "-" and "n/a"; this output does not tell them apart.
    std::fprintf(out, ", \"cycles_per_element\": %s, \"multiplications\": %s",
                 json_value(row.per_element).c_str(),
                 row.multiplications ? json_value(*row.multiplications).c_str() : "null");
    // True only on the rows whose figures a busy thread may have moved: the integer rows stay
    // false even when the core was found busy.
    std::fprintf(out, ", \"busy_core\": %s",
                 !report.busy.empty() && row.kind != 'i' ? "true" : "false");
    // The bound guards against a model that was asked for but never run, whose list is empty;
    // "model" is then left out of the row.
    if (report.model && i < report.model->forms.size()) {
      const Modelled& m = report.model->forms[i];
      // Either the two figures are given and "why" is null, or the other way round, so a reader
      // can test "why" alone.
      std::fprintf(out, ", \"model\": {\"latency\": %s, \"throughput\": %s, \"why\": %s}",
                   m.why.empty() ? json_value(m.latency).c_str() : "null",
                   m.why.empty() ? json_value(m.throughput).c_str() : "null",
                   m.why.empty() ? "null" : json_string(m.why).c_str());
    }
    std::fputs("}", out);
  }
  // "busy" holds what the last measurement saw, or null for nothing; a null here also covers a
  // core that could not be judged, which core_line words separately.
  std::fprintf(out,
               "\n  ],\n  \"core\": {\"busy\": %s, \"waited\": %.1f, \"patience\": %g, "
               "\"measurements\": %d}",
               report.busy.empty() ? "null" : json_string(report.busy).c_str(), report.waited,
               report.patience, report.measurements);
  std::fputs(",\n  \"model\": ", out);
  // An empty text means "unknown" or "none" in these fields, and null says so more plainly than an
  // empty string would.
  const auto text_or_null = [](const std::string& text) {
    return text.empty() ? std::string("null") : json_string(text);
  };
  // Null when no model was asked for. When one was asked for but no tool was found, the object is
  // still written, with "llvm_mca" null and the reason in "why".
  if (const std::optional<Model>& m = report.model)
    std::fprintf(out,
                 "{\"llvm_mca\": %s, \"llvm_version\": %s, \"asked\": %s, \"cpu\": %s, "
                 "\"why\": %s}",
                 text_or_null(m->tool).c_str(), text_or_null(m->version).c_str(),
                 json_string(m->asked).c_str(), text_or_null(m->cpu).c_str(),
                 text_or_null(m->why).c_str());
  else
    std::fputs("null", out);
  std::fputs("\n}\n", out);
}

}  // namespace costs
