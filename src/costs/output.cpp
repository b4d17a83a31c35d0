// SPDX-License-Identifier: MIT
#include "output.h"

#include <algorithm>
#include <cmath>

#include "json_string.h"

namespace {

// "13.02 ±0.4%": the median, and half the range of the repetitions as a share of it.
std::string with_spread(const Figure& f) {
  char text[48];
  if (f.median <= 0) return "-";
  std::snprintf(text, sizeof text, "%.2f ±%.1f%%", f.median, 50 * (f.high - f.low) / f.median);
  return text;
}

std::string number(double value, const char* format = "%.2f") {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void json_figure(std::FILE* out, const char* key, const Figure& f) {
  std::fprintf(out, "\"%s\": {\"median\": %.4f, \"low\": %.4f, \"high\": %.4f}", key, f.median,
               f.low, f.high);
}

}  // namespace

void write_table(std::FILE* out, const Report& report) {
  const Costs& c = report.costs;
  std::fprintf(out,
               "Core cycles on CPU %d: 1 tick = %.4f cycles (%.4f to %.4f; %llu interrupted "
               "figures left out). Each figure is the median of %d runs, ± half their range.\n",
               report.cpu, c.cycles_per_tick.median, c.cycles_per_tick.low, c.cycles_per_tick.high,
               static_cast<unsigned long long>(c.read_low), c.repetitions);
  std::size_t width = 4;
  for (const Row& row : c.rows) width = std::max(width, row.form.size());
  std::fprintf(out, "%-*s  %8s  %-14s  %-14s  %11s  %6s\n", static_cast<int>(width), "form",
               "elements", "latency", "throughput", "per element", "in mul");
  for (const Row& row : c.rows)
    std::fprintf(out, "%-*s  %8d  %-14s  %-14s  %11s  %6s\n", static_cast<int>(width),
                 row.form.c_str(), row.elements, with_spread(row.latency).c_str(),
                 with_spread(row.throughput).c_str(), number(row.per_element).c_str(),
                 row.multiplications ? number(*row.multiplications, "%.1f").c_str() : "-");
  std::fputs(
      "Latency: cycles from one instruction's operands to its result. Throughput: cycles "
      "per\ninstruction when many independent ones are in flight. In mul: how many\n"
      "multiplications of the same precision one element's division costs.\n",
      out);
  // The line divbench-run reads the divider's figure from.
  for (const Row& row : c.rows)
    if (row.form == report.divider)
      std::fprintf(out, "The passes' division: %s, reciprocal throughput %.4f cycles.\n",
                   row.form.c_str(), row.throughput.median);
  for (const Pass& pass : report.passes)
    std::fprintf(out, "%s pass: %.2f cycles per division, %.2f × %s's reciprocal throughput: %s\n",
                 pass.label.c_str(), pass.cycles_per_division, pass.multiple,
                 report.divider.c_str(), pass.bound.c_str());
  if (!report.passes_note.empty()) std::fprintf(out, "%s\n", report.passes_note.c_str());
  for (const std::string& line : report.model) std::fprintf(out, "%s\n", line.c_str());
}

void write_json(std::FILE* out, const Report& report) {
  const Costs& c = report.costs;
  std::fprintf(out, "{\n  \"program\": \"divbench-costs\",\n  \"version\": \"%s\",\n",
               DIVBENCH_VERSION);
  std::fprintf(out, "  \"cpu\": %d,\n  \"repetitions\": %d,\n  ", report.cpu, c.repetitions);
  json_figure(out, "cycles_per_tick", c.cycles_per_tick);
  std::fprintf(out, ",\n  \"clock_read_low\": %llu", static_cast<unsigned long long>(c.read_low));
  std::fputs(",\n  \"forms\": [", out);
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    const Row& row = c.rows[i];
    std::fprintf(out, "%s\n    {\"form\": %s, \"elements\": %d, ", i ? "," : "",
                 json_string(row.form).c_str(), row.elements);
    json_figure(out, "latency", row.latency);
    std::fputs(", ", out);
    json_figure(out, "throughput", row.throughput);
    std::fprintf(out, ", \"cycles_per_element\": %.4f, \"multiplications\": ", row.per_element);
    if (row.multiplications)
      std::fprintf(out, "%.4f}", *row.multiplications);
    else
      std::fputs("null}", out);
  }
  std::fprintf(out, "\n  ],\n  \"divider\": %s,\n  \"passes\": [",
               json_string(report.divider).c_str());
  for (std::size_t i = 0; i < report.passes.size(); ++i) {
    const Pass& p = report.passes[i];
    std::fprintf(out,
                 "%s\n    {\"pass\": %s, \"cycles_per_division\": %.4f, \"multiple\": %.4f, "
                 "\"bound\": %s}",
                 i ? "," : "", json_string(p.label).c_str(), p.cycles_per_division, p.multiple,
                 json_string(p.bound).c_str());
  }
  std::fprintf(out, "%s],\n  \"passes_note\": %s,\n  \"model\": [",
               report.passes.empty() ? "" : "\n  ", json_string(report.passes_note).c_str());
  for (std::size_t i = 0; i < report.model.size(); ++i)
    std::fprintf(out, "%s%s", i ? ", " : "", json_string(report.model[i]).c_str());
  std::fputs("]\n}\n", out);
}
