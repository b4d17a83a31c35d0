// SPDX-License-Identifier: MIT
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// (max - min) / median: how far the runs spread, for counts above 0 alone.
std::optional<double> spread(const Summary& s) {
  if (s.median <= 0) return std::nullopt;
  return static_cast<double>(distance(s.min, s.max)) / s.median;
}

// Both bounds of an interval with the same decimals, at least 3 and as many more as it takes
// for a bound that is not 1 to show as not 1: the verdict reads the bounds against 1.
std::string interval_decimals(double low, double high) {
  int places = 3;
  const auto shows_one = [&](double bound) {
    return bound != 1 && decimals(bound, places) == decimals(1, places);
  };
  while (places < 17 && (shows_one(low) || shows_one(high))) ++places;
  return decimals(low, places) + " to " + decimals(high, places);
}

// p as a sentence gives it: "p = 0.0161", "p < 0.0001".
std::string p_text(double p) {
  const std::string value = p_value(p);
  return value.front() == '<' ? "p " + value : "p = " + value;
}

// The columns a text takes on a terminal: one per UTF-8 character.
std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// Prints rows with columns separated by two spaces, each aligned as `align` says: 'l' or 'r'.
void print_table(std::FILE* out, const std::vector<Row>& rows, std::string_view align,
                 const char* indent) {
  std::vector<std::size_t> width(align.size(), 0);
  for (const Row& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], columns(row[i]));
  std::string line;
  for (const Row& row : rows) {
    line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t pad = width[i] - columns(row[i]);
      if (i) line += "  ";
      if (align[i] == 'r') line.append(pad, ' ');
      line += row[i];
      if (align[i] != 'r') line.append(pad, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    line += '\n';
    std::fputs(line.c_str(), out);
  }
}

// A bin per row: its inclusive range, its runs and a bar of '#' scaled to the fullest bin.
void print_histogram(std::FILE* out, const LabelFigures& label) {
  std::uint64_t fullest = 0;
  for (const Bin& bin : label.bins) fullest = std::max(fullest, bin.runs);
  std::vector<Row> rows;
  for (const Bin& bin : label.bins)
    rows.push_back(
        {std::to_string(bin.low), "..", std::to_string(bin.high), std::to_string(bin.runs),
         std::string(static_cast<std::size_t>((bin.runs * 40 + fullest - 1) / fullest), '#')});
  std::fprintf(out, "\n%s\n", label.label.c_str());
  print_table(out, rows, "rlrrl", "  ");
}

void print_group(std::FILE* out, const GroupFigures& group, std::optional<double> cycles_per_tick) {
  print_table(out, label_rows(group, cycles_per_tick), "lrrrrrrr", "");
  if (group.both_labels) {
    std::fprintf(out, "%s\n%s\n", median_ratio_text(group).c_str(),
                 paired_text(group.paired).c_str());
  }
  for (const LabelFigures& label : group.labels)
    if (!label.bins.empty()) print_histogram(out, label);
}

void print_comparisons(std::FILE* out, const Figures& figures) {
  std::fprintf(out, "\n%s\n", comparison_heading(figures).c_str());
  print_table(out, comparison_rows(figures), "llrrrrrlrl", "");
  for (const auto& [file, label] : figures.only_in)
    std::fprintf(out, "only in %s: %s\n", file.c_str(), label.c_str());
}

// JSON: strings escaped, with invalid UTF-8 shown as U+FFFD; numbers exact or in the shortest
// form that reads back as the same double; what has no value is null.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    for (std::size_t k = 1; length && k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) >> 6) != 2) length = 0;
    if (!length) {
      out += "\\ufffd";
      ++i;
    } else if (c == '"' || c == '\\') {
      out += {'\\', static_cast<char>(c)};
      ++i;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out + "\"";
}

std::string json_file(const std::string& file) { return file.empty() ? "null" : json_string(file); }

std::string json_number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "null";
  if (*value == 0) return "0";  // and never -0
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, *value).ptr);
}

std::string json_estimate(const Estimate& e) {
  return "\"ratio\": " + json_number(e.ratio) + ", \"ci_low\": " + json_number(e.low) +
         ", \"ci_high\": " + json_number(e.high) + ", \"p\": " + json_number(e.p);
}

// Prints the items of a JSON list, one a line.
void print_list(std::FILE* out, const char* key, const std::vector<std::string>& items, bool last) {
  std::fprintf(out, "  \"%s\": [", key);
  for (std::size_t i = 0; i < items.size(); ++i)
    std::fprintf(out, "%s\n    %s", i ? "," : "", items[i].c_str());
  std::fprintf(out, "%s]%s\n", items.empty() ? "" : "\n  ", last ? "" : ",");
}

}  // namespace

// An integer, or an integer and a half, as digits.
std::string median_text(const Summary& s) {
  if (!s.median_half) return std::to_string(s.median_floor);
  // floor + 0.5 for a negative floor is -(|floor| - 1).5
  std::string text = s.median_floor >= 0 ? std::to_string(s.median_floor) : "-";
  if (s.median_floor < 0)
    text += std::to_string(0 - static_cast<std::uint64_t>(s.median_floor) - 1);
  text += ".5";
  return text;
}

std::string decimals(double value, int places) {
  char text[400];  // the widest double, in full
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  if (written.front() == '-' && written.find_first_not_of("-0.") == std::string_view::npos)
    return std::string(written.substr(1));
  return std::string(written);
}

std::string p_value(double p) {
  if (std::isnan(p)) return "n/a";
  if (p < 0.0001) return "< 0.0001";
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", p);
  return text;
}

std::string interval_text(const Estimate& e) {
  return e.low ? interval_decimals(*e.low, *e.high) : "none";
}

std::string verdict(const Estimate& e, std::string_view slower, std::string_view faster) {
  if (e.low && *e.low > 1) return std::string(slower);
  if (e.high && *e.high < 1) return std::string(faster);
  return "no difference shown";
}

std::vector<Row> label_rows(const GroupFigures& group, std::optional<double> cycles_per_tick) {
  std::vector<Row> rows{{"label", "runs", "min", "median", "max", "spread", "ticks/division"}};
  if (cycles_per_tick) rows.front().push_back("cycles/division");
  for (const LabelFigures& label : group.labels) {
    const Summary& s = label.summary;
    const auto fraction = spread(s);
    rows.push_back({label.label, std::to_string(s.runs), std::to_string(s.min), median_text(s),
                    std::to_string(s.max), fraction ? decimals(*fraction * 100, 1) + "%" : "n/a",
                    decimals(s.median / divisions_per_pass, 3)});
    if (cycles_per_tick)
      rows.back().push_back(decimals(s.median / divisions_per_pass * *cycles_per_tick, 3));
  }
  return rows;
}

std::string median_ratio_text(const GroupFigures& group) {
  return "Double/float median ratio: " +
         (group.median_ratio ? decimals(*group.median_ratio, 3) : std::string("n/a"));
}

std::string paired_text(const Estimate& e) {
  if (!e.ratio)
    return "Double/float per run: no runs, no \"float\" line followed by a \"Double\" line"
           " with both counts above 0";
  const std::string interval =
      e.low ? "95% interval " + interval_text(e) : "no 95% interval from fewer than 6 runs";
  return "Double/float per run: " + decimals(*e.ratio, 3) + ", " + interval + ", " +
         std::to_string(e.runs) + (e.runs == 1 ? " run" : " runs") + ", sign test " + p_text(e.p) +
         ": " + verdict(e, "Double is slower", "Double is faster");
}

std::string comparison_heading(const Figures& figures) {
  return "compared with " + figures.groups.front().file +
         ": the ratio of a later count to a base count";
}

std::vector<Row> comparison_rows(const Figures& figures) {
  std::vector<Row> rows{{"label", "file", "base runs", "runs", "base median", "median", "ratio",
                         "95% interval", "p", "verdict"}};
  for (const Comparison& c : figures.comparisons) {
    const Estimate& e = c.estimate;
    rows.push_back({c.label, c.file, std::to_string(c.base_summary.runs),
                    std::to_string(c.summary.runs), median_text(c.base_summary),
                    median_text(c.summary), e.ratio ? decimals(*e.ratio, 3) : "n/a",
                    interval_text(e), p_value(e.p), verdict(e, "slower", "faster")});
  }
  return rows;
}

void write_table(const Figures& figures, std::FILE* out) {
  for (std::size_t g = 0; g < figures.groups.size(); ++g) {
    if (figures.compare) std::fprintf(out, "%s%s\n", g ? "\n" : "", figures.groups[g].file.c_str());
    print_group(out, figures.groups[g], figures.cycles_per_tick);
  }
  if (figures.compare) print_comparisons(out, figures);
}

void write_json(const Figures& figures, std::FILE* out) {
  std::vector<std::string> labels, paired, comparisons, only_in;
  for (const GroupFigures& group : figures.groups) {
    for (const LabelFigures& label : group.labels) {
      const Summary& s = label.summary;
      std::string item =
          "{\"label\": " + json_string(label.label) + ", \"file\": " + json_file(group.file) +
          ", \"runs\": " + std::to_string(s.runs) + ", \"min\": " + std::to_string(s.min) +
          ", \"median\": " + median_text(s) + ", \"max\": " + std::to_string(s.max) +
          ", \"spread\": " + json_number(spread(s)) +
          ", \"ticks_per_division\": " + json_number(s.median / divisions_per_pass);
      if (figures.cycles_per_tick)
        item += ", \"cycles_per_division\": " +
                json_number(s.median / divisions_per_pass * *figures.cycles_per_tick);
      if (!label.bins.empty()) {
        item += ", \"histogram\": [";
        for (std::size_t i = 0; i < label.bins.size(); ++i)
          item += (i ? ", {\"low\": " : "{\"low\": ") + std::to_string(label.bins[i].low) +
                  ", \"high\": " + std::to_string(label.bins[i].high) +
                  ", \"runs\": " + std::to_string(label.bins[i].runs) + "}";
        item += "]";
      }
      labels.push_back(item + "}");
    }
    paired.push_back("{\"file\": " + json_file(group.file) + ", \"runs\": " +
                     std::to_string(group.paired.runs) + ", " + json_estimate(group.paired) + "}");
  }
  for (const Comparison& c : figures.comparisons)
    comparisons.push_back(
        "{\"label\": " + json_string(c.label) + ", \"base\": " + json_string(c.base) +
        ", \"file\": " + json_string(c.file) + ", \"base_runs\": " +
        std::to_string(c.base_summary.runs) + ", \"runs\": " + std::to_string(c.summary.runs) +
        ", \"base_median\": " + median_text(c.base_summary) +
        ", \"median\": " + median_text(c.summary) + ", " + json_estimate(c.estimate) + "}");

  for (const auto& [file, label] : figures.only_in)
    only_in.push_back("{\"label\": " + json_string(label) + ", \"file\": " + json_string(file) +
                      "}");

  std::fprintf(out, "{\n");
  print_list(out, "labels", labels, false);
  const GroupFigures& pooled = figures.groups.front();
  if (!figures.compare && pooled.both_labels)
    std::fprintf(out, "  \"median_ratio\": %s,\n", json_number(pooled.median_ratio).c_str());
  print_list(out, "paired", paired, !figures.compare);
  if (figures.compare) {
    print_list(out, "compare", comparisons, false);
    print_list(out, "only_in", only_in, true);
  }
  std::fprintf(out, "}\n");
}
