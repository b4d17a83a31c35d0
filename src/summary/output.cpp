// SPDX-License-Identifier: MIT
#include "summary/output.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/flip_test.h"
#include "common/json_string.h"

namespace summary {

using common::json_string;

namespace {

// A fraction of the median: how far the runs spread, (max - min) / median, or how wide their
// middle half is, IQR / median; for a median above 0 alone.
std::optional<double> spread(const Summary& s) {
  if (s.median <= 0) return std::nullopt;
  // With min 98, max 103 and median 100 this is 5 / 100 = 0.05, which the table shows as 5.0% and
  // the JSON as 0.05.
  return static_cast<double>(distance(s.min, s.max)) / s.median;
}
std::optional<double> iqr(const Summary& s) {
  if (s.median <= 0) return std::nullopt;
  return (s.q3 - s.q1) / s.median;
}

// The fraction is multiplied by 100 only here, for the table; the JSON keeps the bare fraction.
// 0.0234 gives "2.3%", and a spread without a value, from a median of 0 or below, gives "n/a".
std::string percent_text(std::optional<double> fraction) {
  return fraction ? decimals(*fraction * 100, 1) + "%" : "n/a";
}

// p as a sentence gives it: "p = 0.0161", "p < 0.0001".
std::string p_text(double p) {
  // p_value brings its own "<" for the smallest values and a word for NaN, so the equals sign goes
  // before a plain number alone. front() needs a non-empty string, which p_value returns on every
  // path.
  const std::string value = p_value(p);
  return value.front() == '<' || value == "n/a" ? "p " + value : "p = " + value;
}

// The threshold as a percentage: "1%", "0.5%".
std::string threshold_text(double threshold) {
  char text[32];
  // %g drops trailing zeros, so 0.005 gives "0.5%" and 0.01 gives "1%". Its six significant
  // digits, sign and exponent fit the 32 bytes with room to spare.
  std::snprintf(text, sizeof text, "%g%%", threshold * 100);
  return text;
}

// Prints a line of prose, wrapped at text_columns unless `wide`.
void put(std::FILE* out, const std::string& text, bool wide) {
  std::fputs((wide ? text : wrapped(text)).c_str(), out);
  std::fputc('\n', out);
}

// The lines of rows with columns separated by two spaces, each aligned as `align` says: 'l' or
// 'r'.
std::vector<std::string> table_lines(const std::vector<Row>& rows, std::string_view align,
                                     const char* indent) {
  // Widths are counted with columns() rather than size(), since a cell may hold characters of
  // several bytes. A row may have fewer cells than `align` has letters, but never more: both width
  // and align are indexed by the cell's position.
  std::vector<std::size_t> width(align.size(), 0), cells;  // each cell's columns, row by row
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      cells.push_back(columns(row[i]));
      width[i] = std::max(width[i], cells.back());
    }
  }
  std::vector<std::string> lines;
  // Walks the flat list in the same order as the loop that filled it, so each cell finds its own
  // measured width without a second call to columns().
  std::size_t cell = 0;
  for (const Row& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Cannot wrap below zero, as width[i] is the greatest of this column's cells.
      const std::size_t pad = width[i] - cells[cell++];
      if (i) line += "  ";
      if (align[i] == 'r') line.append(pad, ' ');
      line += row[i];
      if (align[i] != 'r') line.append(pad, ' ');
    }
    // Cuts the padding of a left-aligned last column. On a line of spaces alone find_last_not_of
    // gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

// Prints a table; one wider than text_columns, unless --wide, as several, each with the `keys`
// columns first and then as many of the others, in the order `rest` gives them, as fit.
void print_table(std::FILE* out, const std::vector<Row>& rows, std::string_view align,
                 const char* indent, bool wide, const std::vector<std::size_t>& keys = {},
                 const std::vector<std::size_t>& rest = {}) {
  // The table is laid out whole first and split only if a finished line, indent included, turns
  // out too wide.
  std::vector<std::string> lines = table_lines(rows, align, indent);
  const bool fits = std::all_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return columns(l) <= text_columns; });
  // Splitting needs key columns to repeat, so a table passed without them is printed at whatever
  // width it has.
  if (!fits && !wide && !keys.empty()) {
    std::vector<std::size_t> width(align.size(), 0);
    for (const Row& row : rows)
      for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], columns(row[i]));
    std::size_t keys_width = 0;
    // Each key counts its width and the two spaces after it: keys 10 and 8 wide make 12 + 10 = 22.
    // A part that holds only its keys is 2 less, 20, because nothing follows the last one yet.
    for (const std::size_t k : keys) keys_width += width[k] + 2;
    std::vector<std::vector<std::size_t>> parts;
    std::size_t used = text_columns;  // the last part's width: full, so that one begins
    for (const std::size_t i : rest) {
      // A part closes when the next column would pass text_columns, but not before it holds a
      // column besides its keys. So a single column too wide for the limit still gets printed, and
      // no part consists of keys alone. The indent is not counted in `used`; the callers that pass
      // keys pass an empty indent.
      if (used + 2 + width[i] > text_columns && (parts.empty() || parts.back().size() > keys.size()))
        parts.push_back(keys), used = keys_width - 2;
      parts.back().push_back(i);
      used += 2 + width[i];
    }
    lines.clear();
    for (const std::vector<std::size_t>& part : parts) {
      std::vector<Row> narrow;
      std::string aligned;
      for (const std::size_t i : part) aligned += align[i];
      for (const Row& row : rows) {
        narrow.emplace_back();
        // A short row gets an empty cell here: label_rows makes nine columns when the group has no
        // cycles figure, while print_group's column list names ten.
        for (const std::size_t i : part) narrow.back().push_back(i < row.size() ? row[i] : "");
      }
      // An empty line between the parts, none before the first.
      if (!lines.empty()) lines.emplace_back();
      for (std::string& line : table_lines(narrow, aligned, indent)) lines.push_back(std::move(line));
    }
  }
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
}

// A bin per row: its inclusive range, its runs and a bar of '#' scaled to the fullest bin; an
// open bin at either end holds the far outliers, from the farthest to the nearest.
void print_histogram(std::FILE* out, const LabelFigures& label) {
  // The scale of the bars. At least one bin must hold a run, since the bar's length is divided by
  // this count.
  std::uint64_t fullest = 0;
  for (const Bin& bin : label.bins) fullest = std::max(fullest, bin.runs);
  std::vector<Row> rows;
  for (const Bin& bin : label.bins) {
    // The bar's length is rounded up, so a bin with any run shows at least one '#'. With 200 runs
    // in the fullest bin, 1 run gives (40 + 199) / 200 = 1, and 200 runs give (8000 + 199) / 200 =
    // 40.
    rows.push_back(
        {std::to_string(bin.low), "..", std::to_string(bin.high), std::to_string(bin.runs),
         std::string(static_cast<std::size_t>((bin.runs * 40 + fullest - 1) / fullest), '#')});
    // Only open bins have this sixth cell; table_lines accepts the shorter rows of the others.
    if (bin.open) rows.back().push_back("far outliers");
  }
  std::fprintf(out, "\n%s\n", label.label.c_str());
  // Passed as wide, and without keys, so a histogram is never split into parts.
  print_table(out, rows, "rlrrll", "  ", true);
}

// Double/float as the machine's figure, the answer, and what these runs show.
void print_double_float(std::FILE* out, const Figures& figures, const GroupFigures& group) {
  put(out, machine_text(figures, group), figures.options.wide);
  put(out, paired_text(figures, group.paired), figures.options.wide);
}

// Lines that do not apply come back as empty strings from divider_text and sessions_text and are
// skipped, so a group prints no blank line in their place. The table's alignment letters and
// column numbers follow the order of label_rows' columns and have to change with it.
void print_group(std::FILE* out, const Figures& figures, const GroupFigures& group) {
  const bool wide = figures.options.wide;
  print_table(out, label_rows(group), "lrrrrrrrrr", "", wide, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  if (group.cycles) put(out, cycles_text(*group.cycles), wide);
  for (const LabelFigures& label : group.labels)
    if (const std::string line = divider_text(group, label); !line.empty()) put(out, line, wide);
  if (const std::string line = sessions_text(group); !line.empty()) put(out, line, wide);
  if (group.both_labels) put(out, median_ratio_text(group), wide);
  // Without --compare, write_table has already printed this group's Double/float at the top;
  // printing it here too would repeat it.
  if (group.both_labels && figures.options.compare) print_double_float(out, figures, group);
  for (const LabelFigures& label : group.labels)
    if (!label.bins.empty()) print_histogram(out, label);
}

void print_comparisons(std::FILE* out, const Figures& figures) {
  const bool wide = figures.options.wide;
  put(out, comparison_heading(figures), wide);
  // Too wide for one table: the answer (ratio, interval, p, verdict) first, the counts after.
  print_table(out, comparison_rows(figures), "llllrrrrrrrl", "", wide, {0, 1},
              {8, 9, 10, 11, 2, 3, 4, 5, 6, 7});
  for (const NotCompared& label : figures.not_compared) put(out, not_compared_text(label), wide);
  const std::string caution = sessions_caution(figures);
  // Each paragraph of the caution is wrapped by itself, as put takes one at a time. The view
  // points into `caution`, which must outlive the loop. The last paragraph has no newline after
  // it: find gives npos, substr takes all that is left, and the rest becomes empty, which ends the
  // loop.
  for (std::string_view rest = caution; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    put(out, std::string(rest.substr(0, end)), wide);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
}

// JSON: numbers exact or in the shortest form that reads back as the same double; what has no
// value is null. Strings are json_string's, below.

std::string json_file(const std::string& file) { return file.empty() ? "null" : json_string(file); }

// JSON has no way to write NaN or an infinity, so they become null along with a missing value. A
// reader cannot tell these cases apart.
std::string json_number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "null";
  if (*value == 0) return "0";  // and never -0
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the start and end pointers.
  // The shortest form of a double takes at most 24 characters.
  return std::string(text, std::to_chars(text, text + sizeof text, *value).ptr);
}

// Gives the members without braces, so that callers can set them among their own, as json_drift,
// json_machine and write_json do. An estimate without an interval gives null for both bounds.
std::string json_estimate(const Estimate& e) {
  return "\"ratio\": " + json_number(e.ratio) + ", \"ci_low\": " + json_number(e.low) +
         ", \"ci_high\": " + json_number(e.high) + ", \"p\": " + json_number(e.p);
}

// A drift's figures, or null when the series is too short to tell.
std::string json_drift(const std::optional<Estimate>& drift, double threshold) {
  if (!drift) return "null";
  // Only a finding of higher or lower counts as drift. False therefore covers both a series shown
  // to stay within the threshold and one that shows nothing either way.
  const Finding f = finding(*drift, threshold);
  return "{" + json_estimate(*drift) +
         ", \"drifts\": " + (f == Finding::higher || f == Finding::lower ? "true" : "false") + "}";
}

// Prints the items of a JSON list, one a line.
void print_list(std::FILE* out, const char* key, const std::vector<std::string>& items, bool last) {
  // The comma goes before each item but the first, and the closing bracket gets its own line only
  // when there are items: an empty list is written as []. `last` leaves out the comma after the
  // list, which JSON does not allow before a closing brace.
  std::fprintf(out, "  \"%s\": [", key);
  for (std::size_t i = 0; i < items.size(); ++i)
    std::fprintf(out, "%s\n    %s", i ? "," : "", items[i].c_str());
  std::fprintf(out, "%s]%s\n", items.empty() ? "" : "\n  ", last ? "" : ",");
}

// Some members appear only under a condition: cycles_per_division and divider when the group has
// them, the session members with more than one session, histogram when it was asked for. Within a
// group that has such a figure, a label without a value gets null instead of losing the member.
std::string json_label(const Figures& figures, const GroupFigures& group,
                       const LabelFigures& label) {
  const Summary& s = label.summary;
  std::string item =
      "{\"label\": " + json_string(label.label) + ", \"file\": " + json_file(group.file) +
      ", \"runs\": " + std::to_string(s.runs) + ", \"min\": " + std::to_string(s.min) +
      ", \"median\": " + median_text(s) + ", \"max\": " + std::to_string(s.max) +
      ", \"spread\": " + json_number(spread(s)) + ", \"iqr\": " + json_number(iqr(s)) +
      ", \"outliers\": {\"below\": " + std::to_string(s.below) +
      ", \"above\": " + std::to_string(s.above) + "}" +
      ", \"ticks_per_division\": " + json_number(s.median / divisions_per_pass);
  if (group.cycles) item += ", \"cycles_per_division\": " + json_number(label.cycles_per_division);
  if (group.divider) {
    // How many times the divider's reciprocal throughput a division took: 20 cycles against a
    // throughput of 5 give 4. Without a cycles figure there is nothing to divide, and both the
    // multiple and the bound are null. divider_text forms the same quotient for the table and must
    // stay in step.
    const std::optional<double> multiple =
        label.cycles_per_division
            ? std::optional<double>(*label.cycles_per_division / group.divider->throughput)
            : std::nullopt;
    item += ", \"divider\": {\"form\": " + json_string(group.divider->form) +
            ", \"throughput\": " + json_number(group.divider->throughput) +
            ", \"multiple\": " + json_number(multiple) + ", \"bound\": " +
            (multiple ? json_string(divider_bound(*multiple)) : std::string("null")) + "}";
  }
  item += ", \"drift\": " + json_drift(label.drift, figures.options.threshold);
  if (group.sessions > 1) {
    std::string medians;
    for (const double m : label.session_medians)
      medians += (medians.empty() ? "" : ", ") + json_number(m);
    item += ", \"session_medians\": [" + medians + "]";
    // This estimate's `ratio` field holds a median count, not a ratio, hence the different member
    // name in the output. Its p is not written.
    const std::optional<Estimate>& e = label.sessions_estimate;
    item += ", \"sessions_median\": " +
            (e ? "{\"median\": " + json_number(e->ratio) + ", \"ci_low\": " + json_number(e->low) +
                     ", \"ci_high\": " + json_number(e->high) + "}"
               : std::string("null"));
  }
  if (figures.options.histogram) {
    item += ", \"histogram\": [";
    for (std::size_t i = 0; i < label.bins.size(); ++i)
      item += (i ? ", {\"low\": " : "{\"low\": ") + std::to_string(label.bins[i].low) +
              ", \"high\": " + std::to_string(label.bins[i].high) +
              ", \"runs\": " + std::to_string(label.bins[i].runs) +
              (label.bins[i].open ? ", \"open\": true}" : "}");
    item += "]";
  }
  return item + "}";
}

// Three shapes: null without any figure, two members for a figure the user gave, and the rounds'
// details for one taken from the runs.
std::string json_cycles(const std::optional<Cycles>& c) {
  if (!c) return "null";
  if (c->given) return "{\"figure\": " + json_number(c->figure) + ", \"given\": true}";
  // With too few sound rounds the figure is null, but the counts of rounds are still written, so
  // that a reader can see why it is missing.
  return "{\"figure\": " + json_number(c->measured() ? std::optional(c->figure) : std::nullopt) +
         ", \"given\": false, \"rounds\": " + std::to_string(c->rounds) +
         ", \"low\": " + json_number(c->low) + ", \"high\": " + json_number(c->high) +
         ", \"read_low\": " + std::to_string(c->read_low) + "}";
}

// ", "builds": [...]" for a group that pools the runs of different builds, or "".
std::string json_builds(const GroupFigures& group) {
  if (group.builds.empty()) return "";
  std::string list;
  for (const std::string& build : group.builds) list += (list.empty() ? "" : ", ") + json_string(build);
  return ", \"builds\": [" + list + "]";
}

// Double/float as the machine's figure: its unit, the sessions (or one session's blocks) and
// their figures, the estimate and its verdict, "cannot tell" where the sessions are too few.
std::string json_machine(const Figures& figures, const GroupFigures& group) {
  const MachineRatio& m = group.machine;
  std::string list;
  // The units' figures are listed even where the estimate below is null, so the reader still sees
  // how far they lie apart.
  for (const double f : m.figures) list += (list.empty() ? "" : ", ") + json_number(f);
  const double threshold = figures.options.threshold;
  // cannot_tell is tested before the finding: with too few sessions the estimate must not be
  // turned into a verdict.
  const std::string verdict =
      m.cannot_tell ? cannot_tell_words : verdict_words(finding(m.estimate, threshold), threshold);
  return "{\"unit\": " + json_string(m.blocks ? "blocks of rounds" : unit_words(m.unit)) +
         ", \"sessions\": " + std::to_string(group.sessions) +
         ", \"figures\": [" + list + "], " +
         (m.blocks || m.cannot_tell
              ? "\"ratio\": null, \"ci_low\": null, \"ci_high\": null, \"p\": null"
              : json_estimate(m.estimate)) +
         ", \"verdict\": " + json_string(verdict) + "}";
}

// Metadata values are written as JSON strings, numbers among them, in the order they are held.
std::string json_input(const Input& input) {
  std::string item = "{\"file\": " + json_string(input.name) + ", \"metadata\": {";
  for (std::size_t i = 0; i < input.metadata.size(); ++i)
    item += (i ? ", " : "") + json_string(input.metadata[i].first) + ": " +
            json_string(input.metadata[i].second);
  return item + "}, \"rounds\": " + std::to_string(input.rounds) + "}";
}

}  // namespace


// An integer, or an integer and a half, as digits.
std::string median_text(const Summary& s) {
  // The digits come from the integer and the half flag, not from a double, which cannot hold every
  // integer above 2^53. The JSON uses the same text as a number.
  if (!s.median_half) return std::to_string(s.median_floor);
  // floor + 0.5 for a negative floor is -(|floor| - 1).5
  std::string text = s.median_floor >= 0 ? std::to_string(s.median_floor) : "-";
  // A floor of -3 with a half is -2.5: the unsigned negation gives 3, less 1 is 2, and ".5"
  // follows. A floor of -1 gives "-0.5", whose sign would be lost if it came from the integer 0.
  // Negating as unsigned also avoids signed overflow at the lowest value.
  if (s.median_floor < 0)
    text += std::to_string(0 - static_cast<std::uint64_t>(s.median_floor) - 1);
  text += ".5";
  return text;
}

// Rounds to a fixed number of places with a point as the separator, whatever the locale. The
// largest double has 309 digits before the point, so the buffer leaves room for a sign, the point
// and more than 80 places.
std::string decimals(double value, int places) {
  if (!std::isfinite(value)) return "n/a";
  char text[400];  // the widest double, in full
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places).ptr;
  const std::string_view written(text, static_cast<std::size_t>(end - text));
  // A small negative value can round to zero and keep its sign: -0.0004 at 3 places is written
  // "-0.000". Text made only of '-', '0' and '.' loses the sign and reads "0.000".
  if (written.front() == '-' && written.find_first_not_of("-0.") == std::string_view::npos)
    return std::string(written.substr(1));
  return std::string(written);
}

std::string p_value(double p) {
  // NaN has to be caught first: it compares false with every number and would otherwise reach the
  // loop and be printed as such.
  if (std::isnan(p)) return "n/a";
  if (p < 0.0001) return "< 0.0001";
  char text[32];
  // Digits are added until the printed p lies on the same side of 0.05 as p itself. 0.04998 at 3
  // digits prints as 0.05, which would contradict a p below 0.05; 4 digits give 0.04998 and the
  // loop stops. At 17 digits a double reads back exactly, so the two agree by then at the latest.
  for (int digits = 3; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, p);
    if ((p < 0.05) == (std::strtod(text, nullptr) < 0.05)) break;
  }
  return text;
}

std::string interval_text(const Estimate& e) {
  // Only `low` is tested, so an estimate must hold both bounds or neither.
  if (!e.low) return "none";
  const double low = *e.low, high = *e.high;
  // At least 3 decimals, and as many more as it takes for the bounds to show as not 1 and as
  // not each other, where they are not: the verdict reads the bounds against 1.
  int places = 3;
  // True while two different numbers still print alike. A bound that is exactly 1 does not count,
  // as no number of places would set it apart.
  const auto one_shows_as = [&](double bound, double other) {
    return bound != other && decimals(bound, places) == decimals(other, places);
  };
  // Bounds of 1.0003 and 1.02 start as 1.000 and 1.020; the first looks like 1, so a fourth place
  // is added and the text is "1.0003 to 1.0200". Both bounds always get the same number of places.
  while (places < 17 && (one_shows_as(low, 1) || one_shows_as(high, 1) || one_shows_as(low, high)))
    ++places;
  return decimals(low, places) + " to " + decimals(high, places);
}

std::string verdict(const Figures& figures, const Estimate& e) {
  return verdict_words(finding(e, figures.options.threshold), figures.options.threshold);
}

// The first row is the heading. The tenth column exists only when the group has a cycles figure,
// and then in every row, so that cells and headings stay aligned.
std::vector<Row> label_rows(const GroupFigures& group) {
  std::vector<Row> rows{
      {"label", "runs", "min", "median", "max", "spread", "iqr", "outliers", "ticks/division"}};
  if (group.cycles) rows.front().push_back("cycles/division");
  for (const LabelFigures& label : group.labels) {
    const Summary& s = label.summary;
    rows.push_back({label.label, std::to_string(s.runs), std::to_string(s.min), median_text(s),
                    std::to_string(s.max), percent_text(spread(s)), percent_text(iqr(s)),
                    std::to_string(s.below + s.above), decimals(s.median / divisions_per_pass, 3)});
    // A label without a figure passes NAN, which decimals turns into "n/a".
    if (group.cycles) rows.back().push_back(decimals(label.cycles_per_division.value_or(NAN), 3));
  }
  return rows;
}

std::string cycles_text(const Cycles& c) {
  if (c.given) return "cycles per tick: " + decimals(c.figure, 4) + ", as given";
  // `rounds` counts only the figures kept, so the total is the sum of both: 3 read low and 47 kept
  // give "3 of 50 rounds' figures read low and are left out". The clause is empty when none read
  // low.
  const std::string low = c.read_low ? std::to_string(c.read_low) + " of " +
                                           std::to_string(c.read_low + c.rounds) +
                                           " rounds' figures read low and are left out"
                                     : "";
  if (!c.measured())
    return "cycles per tick: not measured: " + std::to_string(c.rounds) + " sound " +
           (c.rounds == 1 ? "figure" : "figures") + " of the rounds', " +
           std::to_string(least_sound_figures) + " are needed" +
           (c.read_low ? " (" + low + ")" : "");
  return "cycles per tick: " + decimals(c.figure, 4) + ", the median of " +
         std::to_string(c.rounds) + (c.rounds == 1 ? " round's figure, " : " rounds' figures, ") +
         decimals(c.low, 4) + " to " + decimals(c.high, 4) + (c.read_low ? "; " + low : "");
}

std::string divider_text(const GroupFigures& group, const LabelFigures& label) {
  // The empty text tells print_group to print no line for this label.
  if (!group.divider || !label.cycles_per_division) return "";
  const double multiple = *label.cycles_per_division / group.divider->throughput;
  return label.label + " pass: " + decimals(*label.cycles_per_division, 2) +
         " cycles per division, " + decimals(multiple, 2) + " × " + group.divider->form +
         "'s reciprocal throughput: " + divider_bound(multiple);
}

std::string median_ratio_text(const GroupFigures& group) {
  return "Double/float median ratio: " +
         (group.median_ratio ? decimals(*group.median_ratio, 3) : std::string("n/a"));
}

namespace {

// What an estimate of Double/float shows, in a sentence's words: "Double is slower", ...
std::string double_float_words(const Figures& figures, const Estimate& e) {
  // The ratio is Double over float in ticks, so higher means slower. "no difference shown" is the
  // fallback for a finding that is none of the three; unlike "within", it does not say that the
  // two are close.
  const double threshold = figures.options.threshold;
  const Finding f = finding(e, threshold);
  return f == Finding::higher  ? "Double is slower"
         : f == Finding::lower ? "Double is faster"
         : f == Finding::within
             ? "Double is within " + threshold_text(threshold) + " of float"
             : "no difference shown";
}

}  // namespace

std::string paired_text(const Figures& figures, const Estimate& e) {
  if (!e.ratio)
    return "Double/float per run: no runs, no \"float\" line followed by a \"Double\" line"
           " with both counts above 0";
  // With 5 runs even a unanimous two-sided sign test gives p = 2 / 32 = 0.0625, above 0.05; with 6
  // it gives 2 / 64 = 0.03125. So 6 runs are the fewest that can support a 95% interval.
  const std::string interval =
      e.low ? "95% interval " + interval_text(e) : "no 95% interval from fewer than 6 runs";
  const std::string words = double_float_words(figures, e);
  // The closing words limit the claim to the runs at hand; what holds for the machine is left to
  // machine_text, which takes sessions as units.
  return "Double/float per run: " + decimals(*e.ratio, 3) + ", " + interval + ", " +
         std::to_string(e.runs) + (e.runs == 1 ? " run" : " runs") + ", sign test " + p_text(e.p) +
         ": " + words + " in these runs";
}

namespace {

// The least and the greatest of some figures, "1.031 to 1.072", or "" for none.
std::string range_text(const std::vector<double>& figures, int places) {
  // On an empty list minmax_element returns the end iterator, which must not be dereferenced.
  if (figures.empty()) return "";
  const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
  return decimals(*low, places) + " to " + decimals(*high, places);
}

}  // namespace

std::string machine_text(const Figures& figures, const GroupFigures& group) {
  const MachineRatio& m = group.machine;
  const std::string head = "Double/float of the machine, with sessions as units: ";
  const std::string how = "divbench-run --sessions=10 spreads them over minutes";
  // With one session the figures are those of blocks of rounds within it. They are quoted to show
  // the spread but get no interval or p, and the text asks for more sessions instead.
  if (m.blocks) {
    const std::string blocks = range_text(m.figures, 3);
    return head + "cannot tell from one session, whose runs see the machine's state of its few" +
           " seconds" +
           (blocks.empty() ? ""
                           : " (its blocks of " + std::to_string(block_rounds) + " rounds read " +
                                 blocks + ")") +
           "; it takes " + std::to_string(least_signed_ranks) + " sessions or more: " + how;
  }
  // From here on each figure belongs to one session, so their number is the number of sessions.
  const std::string sessions = std::to_string(m.figures.size()) + " sessions";
  if (m.cannot_tell)
    return head + "cannot tell from " + sessions + " (they read " + range_text(m.figures, 3) +
           "); it takes " + std::to_string(least_signed_ranks) + " or more: " + how;
  // Past the two returns above the estimate must hold a ratio: it is dereferenced without a test.
  const Estimate& e = m.estimate;
  const std::string words = double_float_words(figures, e);
  return head + decimals(*e.ratio, 3) + ", 95% interval " + interval_text(e) + ", " + sessions +
         " (they read " + range_text(m.figures, 3) + "), signed-rank " + p_text(e.p) + ": " +
         words;
}

std::string sessions_text(const GroupFigures& group) {
  if (group.sessions < 2) return "";
  std::string text = "sessions: " + std::to_string(group.sessions) + "; each session's median:";
  for (std::size_t i = 0; i < group.labels.size(); ++i) {
    const LabelFigures& label = group.labels[i];
    // A label without session medians is passed over, which also keeps minmax_element from an
    // empty range.
    if (label.session_medians.empty()) continue;
    const auto [low, high] =
        std::minmax_element(label.session_medians.begin(), label.session_medians.end());
    // The percentage is the range over the lowest median: 1000 to 1050 gives 50 / 1000 = 5.0%. The
    // lowest median must be above 0 for the division, and the same test governs both parentheses
    // so that they stay matched. The estimate's `ratio` is again a median count, printed without
    // decimals like the others.
    text += std::string(i ? ", " : " ") + label.label + " " + decimals(*low, 0) + " to " +
            decimals(*high, 0) +
            (*low > 0 ? " (" + decimals((*high - *low) / *low * 100, 1) + "%" : "") +
            (label.sessions_estimate && label.sessions_estimate->low
                 ? ", the machine's " + decimals(*label.sessions_estimate->ratio, 0) +
                       ", 95% interval " + decimals(*label.sessions_estimate->low, 0) + " to " +
                       decimals(*label.sessions_estimate->high, 0)
                 : "") +
            (*low > 0 ? ")" : "");
  }
  return text;
}

// Used by both the table and the JSON, so the two give the same words. cannot_tell overrides
// whatever the estimate would show.
std::string comparison_verdict(const Figures& figures, const Comparison& c) {
  return c.cannot_tell ? cannot_tell_words : verdict(figures, c.estimate);
}

// Paragraphs are joined by a newline with none at the end, the form print_comparisons takes apart.
// The text is empty when every comparison could reach a verdict.
std::string sessions_caution(const Figures& figures) {
  std::string text;
  for (const Comparison& c : figures.comparisons) {
    if (!c.cannot_tell || text.find(c.file + " against ") != std::string::npos) continue;
    const auto side = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " session" : " sessions");
    };
    text += (text.empty() ? "" : "\n") + c.file + " against " + c.base + ": runs of separate" +
            " sessions, " + side(c.sessions) + " against " + side(c.base_sessions) +
            ": the machine's state moves a session's figures more than its runs can show, so the" +
            " sessions are the units, and it takes " + std::to_string(least_sessions_compared) +
            " a side to show a difference: cannot tell; for a verdict, run the builds together in one divbench-run (paired by round), or" +
            " give each side several sessions (divbench-run --sessions=N, or sessions' files" +
            " joined into one)";
  }
  return text;
}

std::string comparison_heading(const Figures& figures) {
  // The heading explains only the tests that some comparison used, so a reader is not told about a
  // method that no row names.
  const auto any = [&](Test test) {
    return std::any_of(figures.comparisons.begin(), figures.comparisons.end(),
                       [&](const Comparison& c) { return c.test == test; });
  };
  return "compared with " + figures.groups.front().file +
         ": the ratio of a later count to a base count" +
         (any(Test::flips) ? "; test flips: over windows of " + std::to_string(flip_window) +
                             " rounds, the median ratio of the later file's fastest run to the"
                             " base's, p from swapping the two at random within rounds"
                       : "") +
         (any(Test::sign) ? "; test sign: the median of the rounds' ratios" : "") +
         (any(Test::sessions) ? "; test sessions: each session's median, the sessions compared as"
                            " unpaired groups"
                          : "");
}

// print_comparisons names these columns by number, 8 to 11 being ratio, interval, p and verdict; a
// column added or moved here needs its alignment letter and its number changed there.
std::vector<Row> comparison_rows(const Figures& figures) {
  // unit: what the doubt comes from, the runs paired by round, the sessions or the runs.
  std::vector<Row> rows{{"label", "file", "unit", "test", "base runs", "runs", "base median",
                         "median", "ratio", "95% interval", "p", "verdict"}};
  for (const Comparison& c : figures.comparisons) {
    const Estimate& e = c.estimate;
    rows.push_back({c.label, c.file,
                    c.unit == Unit::paired_rounds ? "by round" : unit_words(c.unit), test_name(c.test),
                    std::to_string(e.base_runs),
                    std::to_string(e.runs), median_text(c.base_summary), median_text(c.summary),
                    e.ratio ? decimals(*e.ratio, 3) : "n/a", interval_text(e), p_value(e.p),
                    comparison_verdict(figures, c)});
  }
  return rows;
}

std::string not_compared_text(const NotCompared& label) {
  std::string files;
  // Commas between the names and "and" before the last: one file gives "a", two give "a and b",
  // three give "a, b and c". A single name takes the first branch and gets no joiner.
  for (std::size_t i = 0; i < label.files.size(); ++i)
    files += (i == 0 ? "" : i + 1 == label.files.size() ? " and " : ", ") + label.files[i];
  return "not compared: " + label.label + ", in " + files;
}

std::string rule_text(const Figures& figures) {
  const double threshold = figures.options.threshold;
  // With a threshold of 0 the second condition would say nothing, so the sentence ends after the
  // interval.
  return "a verdict needs a 95% interval that leaves out 1" +
         (threshold > 0
              ? " and a ratio more than " + threshold_text(threshold) + " from 1 (--threshold)"
              : std::string());
}

void write_table(const Figures& figures, std::FILE* out) {
  // The answer first, and the rule behind it: the comparisons, or the pooled input's Double/float;
  // then each group's figures.
  const bool compare = figures.options.compare;
  // There must be at least one group. Without --compare this one holds the pooled input; with it,
  // the first file, which serves as the base.
  const GroupFigures& pooled = figures.groups.front();
  if (compare) print_comparisons(out, figures);
  if (!compare && pooled.both_labels) print_double_float(out, figures, pooled);
  // The rule is printed only when a verdict stands above it to be explained.
  if (compare || pooled.both_labels) {
    put(out, rule_text(figures), figures.options.wide);
    std::fputc('\n', out);
  }
  for (std::size_t g = 0; g < figures.groups.size(); ++g) {
    // A group needs its file's name only where there are several files side by side; the blank
    // line goes between groups, not before the first.
    if (compare) std::fprintf(out, "%s%s\n", g ? "\n" : "", figures.groups[g].file.c_str());
    print_group(out, figures, figures.groups[g]);
  }
}

void write_json(const Figures& figures, std::FILE* out) {
  const double threshold = figures.options.threshold;
  std::vector<std::string> inputs, labels, paired, comparisons, only_in, not_compared, warnings;
  for (const Input& input : figures.inputs) inputs.push_back(json_input(input));
  // The labels of all groups go into one flat list, where each item names its file; `paired` gets
  // one item for each group.
  for (const GroupFigures& group : figures.groups) {
    for (const LabelFigures& label : group.labels)
      labels.push_back(json_label(figures, group, label));
    // The outer members take single runs as units, as "unit" says, while "machine" holds the
    // estimate by sessions. The two can reach different verdicts, so a reader has to pick by unit.
    paired.push_back("{\"file\": " + json_file(group.file) +
                     ", \"runs\": " + std::to_string(group.paired.runs) + ", " +
                     json_estimate(group.paired) + ", \"verdict\": " +
                     json_string(verdict_words(finding(group.paired, threshold), threshold)) +
                     ", \"left_out\": " + std::to_string(group.unpaired) +
                     ", \"drift\": " + json_drift(group.ratio_drift, threshold) +
                     ", \"cycles_per_tick\": " + json_cycles(group.cycles) +
                     ", \"unit\": \"runs\", \"machine\": " + json_machine(figures, group) +
                     json_builds(group) + "}");
  }
  for (const Comparison& c : figures.comparisons)
    comparisons.push_back(
        "{\"label\": " + json_string(c.label) + ", \"base\": " + json_string(c.base) +
        ", \"file\": " + json_string(c.file) + ", \"paired\": " + (c.paired ? "true" : "false") +
        ", \"test\": " + json_string(test_name(c.test)) +
        ", \"base_runs\": " + std::to_string(c.estimate.base_runs) + ", \"runs\": " +
        std::to_string(c.estimate.runs) + ", \"base_median\": " + median_text(c.base_summary) +
        ", \"median\": " + median_text(c.summary) + ", " + json_estimate(c.estimate) +
        ", \"verdict\": " + json_string(comparison_verdict(figures, c)) +
        ", \"unit\": " + json_string(unit_words(c.unit)) +
        ", \"base_sessions\": " + std::to_string(c.base_sessions) +
        ", \"sessions\": " + std::to_string(c.sessions) +
        ", \"drift\": " + json_drift(c.drift, threshold) + "}");
  for (const auto& [file, label] : figures.only_in)
    only_in.push_back("{\"label\": " + json_string(label) + ", \"file\": " + json_string(file) +
                      "}");
  for (const NotCompared& label : figures.not_compared) {
    std::string files;
    for (const std::string& file : label.files)
      files += (files.empty() ? "" : ", ") + json_string(file);
    not_compared.push_back("{\"label\": " + json_string(label.label) + ", \"files\": [" + files +
                           "]}");
  }
  for (const std::string& warning : figures.warnings) warnings.push_back(json_string(warning));

  // The strings behind c_str() are temporaries that live until the call ends, which is long enough
  // for fprintf. The threshold is written as a fraction, 0.01 for 1%.
  std::fprintf(out, "{\n  \"version\": %s,\n  \"confidence\": 0.95,\n  \"threshold\": %s,\n",
               json_string(DIVBENCH_VERSION).c_str(), json_number(threshold).c_str());
  std::fprintf(out, "  \"rule\": %s,\n", json_string(rule_text(figures)).c_str());
  // The answer first: the comparisons and Double/float; then the figures they come from.
  if (figures.options.compare) print_list(out, "compare", comparisons, false);
  print_list(out, "paired", paired, false);
  const GroupFigures& pooled = figures.groups.front();
  // This member is missing, not null, under --compare or when the input lacks one of the two
  // labels; it is null when both are there but have no ratio.
  if (!figures.options.compare && pooled.both_labels)
    std::fprintf(out, "  \"median_ratio\": %s,\n", json_number(pooled.median_ratio).c_str());
  print_list(out, "labels", labels, false);
  print_list(out, "inputs", inputs, false);
  if (figures.options.compare) {
    print_list(out, "only_in", only_in, false);
    print_list(out, "not_compared", not_compared, false);
  }
  // The only list passed as last, and it is written in both modes, so the object never ends in a
  // comma. A list added after it would have to take over that flag.
  print_list(out, "warnings", warnings, true);
  std::fprintf(out, "}\n");
}

void write_warnings(const Figures& figures, std::FILE* out, const char* program) {
  for (const std::string& warning : figures.warnings) {
    // Each entry pairs a metadata key with a warning's text, and the match is on the whole text: a
    // warning reworded in one place alone would be printed in full as an ordinary one.
    const auto machine = std::find_if(figures.machine_warnings.begin(), figures.machine_warnings.end(),
                                      [&](const auto& found) { return found.second == warning; });
    const std::string head = std::string(program) + ": warning: ";
    if (machine == figures.machine_warnings.end()) {
      put(out, head + warning, figures.options.wide);
      continue;
    }
    // The machine's own state, alike in every session on it: its finding, and where the rest is.
    const std::string finding = warning.substr(0, std::min(warning.find(": "), warning.find("; ")));
    // `finding` ends at the first ": " or "; ", whichever comes earlier. A separator that is
    // absent gives npos, the greatest value, so min picks the other, and with neither the whole
    // warning is kept. A text of the form "state; advice" is thus cut to "state", and the key
    // names the metadata line that holds the advice.
    put(out,
        head + finding + " (every session on this machine finds it; the files' \"# " +
            machine->first + ":\" line says what to do)",
        figures.options.wide);
  }
}

}  // namespace summary
