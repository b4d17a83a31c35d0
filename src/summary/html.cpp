// SPDX-License-Identifier: MIT
// divbench-summary --format=html: one self-contained HTML5 page, inline CSS and inline SVG, no
// script and nothing fetched from anywhere, so that it opens from a file, in a mail or with no
// network. At the top the warnings, the rule behind the verdicts and what each input says of
// itself; per group the table of labels, as the table format writes it; per label a histogram of
// the counts with every run marked while there are few and the median drawn, and the runs in the
// order they ran; the paired Double/float ratios with their interval as a band and the line at 1,
// and in the order they ran; with --compare a forest plot of every comparison on a log axis.
// Far outliers sit in open bins at the ends, so that they do not stretch the axis. Colours are
// Okabe and Ito's, safe for colour-blind readers, and every kind of mark also differs in shape or
// has its words beside it, for grey print. Every mark carries its value (data-value, and
// data-place in a run-order plot), so that a test can check where the browser put it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "summary/output.h"

namespace summary {

namespace {

constexpr double width = 700;  // about 80 columns of text
constexpr double right = 24;
constexpr double char_width = 8;  // at least a digit's width at 12px, for room for the labels
constexpr const char* style = R"(
body { font-family: sans-serif; max-width: 760px; margin: 1em auto; color: #111; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.8em; }
th, td { padding: 0.15em 0.5em; text-align: right; border-bottom: 1px solid #ccc; }
td { white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
.metadata td { text-align: left; white-space: normal; }
.warnings { border: 2px solid #D55E00; background: #fdf0e6; padding: 0.3em 1em; }
figure { margin: 1em 0; }
figcaption { font-size: 0.9em; }
svg text { font-size: 12px; }
.axis, .tick line, .ytick line { stroke: #111; }
.bin { fill: #0072B2; }
.bin.open { fill: #999; }
.run { fill: #E69F00; stroke: #111; stroke-width: 0.5; }
.median { stroke: #D55E00; stroke-width: 2; stroke-dasharray: 6 3; }
.interval { fill: url(#hatch); stroke: #56B4E9; }
.one { stroke: #111; stroke-width: 1.5; }
.bar { stroke: #0072B2; stroke-width: 3; }
.point { fill: #D55E00; stroke: #111; }
.block { content-visibility: auto; contain-intrinsic-size: auto 5500px; }
table.folded { table-layout: fixed; width: 100%; }
table.folded td { overflow: hidden; text-overflow: ellipsis; }
.forest .row text { paint-order: stroke; stroke: #fff; stroke-width: 4px; stroke-linejoin: round; }
)";

// Text escaped for HTML: the file names, labels and metadata are the user's.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A number for SVG coordinates: short, and exact enough.
std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A number for a data-value attribute: every digit that tells it apart from its neighbours.
std::string value_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string runs_text(std::uint64_t runs) {
  return std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

// An axis of a plot: a value's place between the pixels `from` and `to`, on a linear or a
// logarithmic scale. Its range is never empty, however close the values it must show.
struct Axis {
  double low, high, from, to;
  bool logarithmic = false;
  double at(double value) const {
    const auto f = [&](double v) { return logarithmic ? std::log(v) : v; };
    return from + (f(value) - f(low)) / (f(high) - f(low)) * (to - from);
  }
};

Axis axis_over(double low, double high, double from, double to, bool logarithmic = false) {
  if (!(high > low)) high = low + std::max(std::abs(low) * 1e-12, 1e-300);
  if (logarithmic && !(std::log(high) > std::log(low))) high = low * (1 + 1e-12);
  return {low, high, from, to, logarithmic};
}

// Round numbers within the axis, steps of 1, 2 or 5 times a power of 10, as many as labels of
// `label_width` pixels leave room for; each found by its index, so that a step below a
// double's precision ends the list rather than repeating a tick. On a log axis that spans a
// decade or more, the powers of 10 within it.
std::vector<double> ticks(const Axis& axis, double label_width) {
  const auto most = static_cast<int>(
      std::clamp(std::abs(axis.to - axis.from) / (label_width + 12) + 1, 2.0, 8.0));
  std::vector<double> found;
  if (axis.logarithmic && axis.high / axis.low >= 10) {
    for (double e = std::ceil(std::log10(axis.low)); e <= std::log10(axis.high) + 1e-9; ++e)
      found.push_back(std::pow(10, e));
    if (found.size() >= 2) return found;
    found.clear();
  }
  const double rough = (axis.high - axis.low) / (most - 1);
  const double power = std::pow(10, std::floor(std::log10(rough)));
  const double step = power * (rough / power <= 1   ? 1
                               : rough / power <= 2 ? 2
                               : rough / power <= 5 ? 5
                                                    : 10);
  const double first = std::ceil(axis.low / step);
  for (int k = 0; k <= most; ++k) {
    const double t = (first + k) * step;
    if (t > axis.high + step * 1e-9 || (!found.empty() && !(t > found.back()))) break;
    if (!axis.logarithmic || t > 0) found.push_back(std::abs(t) < step * 1e-9 ? 0 : t);
  }
  if (found.size() < 2) return {axis.low, axis.high};
  return found;
}

// The decimals that tell apart ticks that lie so far apart; none for whole numbers.
int places_for(const std::vector<double>& at) {
  if (std::all_of(at.begin(), at.end(), [](double t) { return t == std::floor(t); })) return 0;
  if (at.size() < 2) return 3;
  double least = at[1] - at[0];
  for (std::size_t i = 2; i < at.size(); ++i) least = std::min(least, at[i] - at[i - 1]);
  if (!(least > 0) || least >= 1) return 0;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(least) - 1e-9)), 0, 12);
}

// The widest label that an axis over these values would print.
double label_width(const Axis& axis) {
  const std::size_t digits = std::max(decimals(axis.low, 3).size(), decimals(axis.high, 3).size());
  return char_width * static_cast<double>(std::min<std::size_t>(digits, 24));
}

// Where a label of `text` centred on `x` keeps inside the plot.
double inside(double x, const std::string& text) {
  const double half = char_width * static_cast<double>(text.size()) / 2 + 2;
  return std::clamp(x, half, width - half);
}

// A horizontal axis line at `y` with its ticks and their labels, each label kept inside the
// plot, and a title under them.
std::string axis_svg(const Axis& axis, double y, const std::string& title) {
  std::string svg = "<line class=\"axis\" x1=\"" + coordinate(axis.from) + "\" x2=\"" +
                    coordinate(axis.to) + "\" y1=\"" + coordinate(y) + "\" y2=\"" + coordinate(y) +
                    "\"/>\n";
  const std::vector<double> at = ticks(axis, label_width(axis));
  const int places = places_for(at);
  for (const double t : at) {
    const std::string label = decimals(t, places);
    const std::string x = coordinate(axis.at(t));
    const std::string text_x = coordinate(inside(axis.at(t), label));
    svg += "<g class=\"tick\" data-value=\"" + value_text(t) + "\"><line x1=\"" + x + "\" x2=\"" +
           x + "\" y1=\"" + coordinate(y) + "\" y2=\"" + coordinate(y + 5) + "\"/><text x=\"" +
           text_x + "\" y=\"" + coordinate(y + 18) + "\" text-anchor=\"middle\">" + label +
           "</text></g>\n";
  }
  return svg + "<text x=\"" + coordinate(width / 2) + "\" y=\"" + coordinate(y + 34) +
         "\" text-anchor=\"middle\">" + title + "</text>\n";
}

// A vertical axis line at `x` with its ticks and their labels to the left of it.
std::string y_axis_svg(const Axis& axis, double x) {
  std::string svg = "<line class=\"axis\" x1=\"" + coordinate(x) + "\" x2=\"" + coordinate(x) +
                    "\" y1=\"" + coordinate(axis.from) + "\" y2=\"" + coordinate(axis.to) +
                    "\"/>\n";
  const std::vector<double> at = ticks(axis, 14);
  const int places = places_for(at);
  for (const double t : at) {
    const std::string y = coordinate(axis.at(t));
    svg += "<g class=\"ytick\" data-value=\"" + value_text(t) + "\"><line x1=\"" +
           coordinate(x - 5) + "\" x2=\"" + coordinate(x) + "\" y1=\"" + y + "\" y2=\"" + y +
           "\"/><text x=\"" + coordinate(x - 7) + "\" y=\"" + coordinate(axis.at(t) + 4) +
           "\" text-anchor=\"end\">" + decimals(t, places) + "</text></g>\n";
  }
  return svg;
}

// The hatching of an interval's band, defined once for every plot of the page.
constexpr const char* hatch =
    "<svg width=\"0\" height=\"0\" aria-hidden=\"true\"><defs><pattern id=\"hatch\" width=\"6\" "
    "height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect "
    "width=\"6\" height=\"6\" fill=\"#cde8f6\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" "
    "stroke=\"#56B4E9\" stroke-width=\"2\"/></pattern></defs></svg>\n";

// A plot's svg element. A mark stands at its value plus `offset` on the axis.
std::string svg_start(const std::string& kind, double height, const std::string& label,
                      double offset = 0) {
  return "<svg class=\"plot " + kind + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         coordinate(width) + "\" height=\"" + coordinate(height) + "\" viewBox=\"0 0 " +
         coordinate(width) + " " + coordinate(height) + "\" data-offset=\"" + coordinate(offset) +
         "\" role=\"img\" aria-label=\"" + escaped(label) + "\">\n";
}

// A vertical line across the plot at `value` (standing at value + offset), of `kind`, with its
// words above it.
std::string marker_line(const Axis& axis, const std::string& kind, double value, double top,
                        double bottom, const std::string& words, double offset = 0) {
  const std::string x = coordinate(axis.at(value + offset));
  return "<line class=\"" + kind + "\" data-value=\"" + coordinate(value) + "\" x1=\"" + x +
         "\" x2=\"" + x + "\" y1=\"" + coordinate(top) + "\" y2=\"" + coordinate(bottom) +
         "\"/><text x=\"" + coordinate(inside(axis.at(value + offset), words)) + "\" y=\"" +
         coordinate(top - 4) + "\" text-anchor=\"middle\">" + escaped(words) + "</text>\n";
}

std::string circle(const std::string& kind, const std::string& value, double x, double y) {
  return "<circle class=\"" + kind + "\" data-value=\"" + value + "\" cx=\"" + coordinate(x) +
         "\" cy=\"" + coordinate(y) + "\" r=\"3.5\"/>\n";
}

// A bar of a histogram from x0 to x1, `runs` of `fullest` high, standing on `base`.
std::string bin_svg(const std::string& kind, const std::string& low, const std::string& high,
                    std::uint64_t runs, std::uint64_t fullest, double x0, double x1, double top,
                    double base) {
  const double h = (base - top) * static_cast<double>(runs) / static_cast<double>(fullest);
  return "<rect class=\"" + kind + "\" data-low=\"" + low + "\" data-high=\"" + high +
         "\" data-runs=\"" + std::to_string(runs) + "\" x=\"" + coordinate(x0) + "\" width=\"" +
         coordinate(std::max(x1 - x0 - 1, 1.0)) + "\" y=\"" + coordinate(base - h) +
         "\" height=\"" + coordinate(h) + "\"/>\n";
}

// Where a plot's axis starts and ends, the room for open bins of far outliers kept at the ends.
constexpr double open_room = 34;
std::pair<double, double> axis_room(double left, bool below, bool above) {
  return {left + (below ? open_room : 0), width - right - (above ? open_room : 0)};
}

// A label's counts: the histogram's bins as bars over the counts that are not far outliers,
// the far outliers' open bins at the ends, every run as a circle below them while there are
// few, and the median as a dashed line.
std::string label_plot(const LabelFigures& label) {
  const Summary& s = label.summary;
  constexpr double top = 24, base = 124, runs_at = 140, height = 200, left = 20;
  const auto [from, to] = axis_room(left, s.below > 0, s.above > 0);
  // Each bin spans its integers, [low, high + 1) on the axis.
  const Axis axis =
      axis_over(static_cast<double>(s.low), static_cast<double>(s.high) + 1, from, to);
  std::uint64_t fullest = 1;
  for (const Bin& bin : label.bins) fullest = std::max(fullest, bin.runs);
  std::string svg = svg_start("counts", height, label.label + ": the runs' counts", 0.5);
  for (const Bin& bin : label.bins) {
    const bool low_end = bin.open && bin.high < s.low;
    const double x0 = bin.open ? (low_end ? left : to + 6) : axis.at(static_cast<double>(bin.low));
    const double x1 = bin.open ? x0 + open_room - 6 : axis.at(static_cast<double>(bin.high) + 1);
    svg += bin_svg(bin.open ? "bin open" : "bin", std::to_string(bin.low), std::to_string(bin.high),
                   bin.runs, fullest, x0, x1, top, base);
    if (bin.open)
      svg += "<text x=\"" + coordinate((x0 + x1) / 2) + "\" y=\"" + coordinate(base + 12) +
             "\" text-anchor=\"middle\">far</text>\n";
  }
  for (const std::int64_t count : label.counts) {   // a run's mark in the middle of its integer
    if (count < s.low || count > s.high) continue;  // a far outlier: counted in its open bin
    svg += circle("run", std::to_string(count), axis.at(static_cast<double>(count) + 0.5), runs_at);
  }
  if (s.median >= static_cast<double>(s.low) && s.median <= static_cast<double>(s.high))
    svg += marker_line(axis, "median", s.median, top, runs_at + 6, "median " + median_text(s), 0.5);
  return svg + axis_svg(axis, height - 50, "ticks") + "</svg>\n";
}

// A series in the order it ran: each value a circle against its place (or each block's median
// against the block's middle place), on a value axis that shows all of them.
std::string order_plot(const InOrder& order, const std::string& kind, const std::string& label,
                       const std::string& place_title) {
  constexpr double top = 12, bottom = 150, height = 200;
  const auto [lowest, highest] = std::minmax_element(order.values.begin(), order.values.end());
  // a flat series gets room about it: 5% of its value, or 1% of a ratio's
  const double pad =
      *highest > *lowest ? (*highest - *lowest) * 0.05 : std::max(std::abs(*highest) * 0.05, 0.01);
  const Axis values = axis_over(*lowest - pad, *highest + pad, bottom, top);
  const std::vector<double> at = ticks(values, 14);
  std::size_t longest = 0;
  for (const double t : at) longest = std::max(longest, decimals(t, places_for(at)).size());
  const double left = 14 + char_width * static_cast<double>(longest);
  const double places = static_cast<double>(order.values.size()) * static_cast<double>(order.block);
  const Axis where = axis_over(0.5, places + 0.5, left + 6, width - right);
  std::string svg = svg_start(kind, height, label);
  for (std::size_t i = 0; i < order.values.size(); ++i) {
    const double place = (static_cast<double>(i) + 0.5) * static_cast<double>(order.block) + 0.5;
    svg += "<circle class=\"run\" data-value=\"" + coordinate(order.values[i]) +
           "\" data-place=\"" + coordinate(place) + "\" cx=\"" + coordinate(where.at(place)) +
           "\" cy=\"" + coordinate(values.at(order.values[i])) + "\" r=\"2.5\"/>\n";
  }
  return svg + y_axis_svg(values, left) + axis_svg(where, bottom + 6, place_title) + "</svg>\n";
}

// The axis of the paired ratios: the range of those that are not far outliers, the median, the
// interval and 1.
Axis ratio_axis(const GroupFigures& group) {
  const Estimate& e = group.paired;
  std::vector<double> values{group.ratio_spread.low, group.ratio_spread.high, 1, *e.ratio};
  if (e.low) values.insert(values.end(), {*e.low, *e.high});
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const double pad = std::max((*highest - *lowest) * 0.08, 0.01);
  return axis_over(*lowest - pad, *highest + pad, 70, width - right);
}

// The paired runs' Double/float: each run a circle while there are few, else their histogram;
// the median a dashed line, its interval a hatched band, and the line at 1. Far outliers are
// left off the axis, which would otherwise stretch to them.
std::string paired_plot(const GroupFigures& group) {
  const Estimate& e = group.paired;
  const RatioSpread& spread = group.ratio_spread;
  const Axis axis = ratio_axis(group);
  constexpr double top = 24, runs_at = 64, bottom = 90, height = 150;
  const bool each = !group.ratios.empty();
  std::string svg = svg_start("ratios", height, "Double/float per run");
  if (e.low)
    svg += "<rect class=\"interval\" data-low=\"" + coordinate(*e.low) + "\" data-high=\"" +
           coordinate(*e.high) + "\" x=\"" + coordinate(axis.at(*e.low)) + "\" width=\"" +
           coordinate(std::max(axis.at(*e.high) - axis.at(*e.low), 1.0)) + "\" y=\"" +
           coordinate(top + 16) + "\" height=\"" + coordinate(bottom - top - 16) + "\"/>\n";
  for (const double r : group.ratios)
    if (r >= spread.low && r <= spread.high)
      svg += circle("run", coordinate(r), axis.at(r), runs_at);
  if (!each) {
    const std::uint64_t fullest = *std::max_element(spread.bins.begin(), spread.bins.end());
    const double step = (spread.high - spread.low) / static_cast<double>(spread.bins.size());
    for (std::size_t i = 0; i < spread.bins.size(); ++i) {
      const double low = spread.low + step * static_cast<double>(i);
      if (spread.bins[i])
        svg += bin_svg("bin", coordinate(low), coordinate(low + step), spread.bins[i], fullest,
                       axis.at(low), axis.at(low + step), top + 20, bottom);
    }
  }
  svg += marker_line(axis, "one", 1, top + 16, bottom, "1");
  svg += marker_line(axis, "median", *e.ratio, top, bottom, "median " + decimals(*e.ratio, 3));
  return svg + axis_svg(axis, bottom + 10, "Double / float of a run") + "</svg>\n";
}

// Every comparison a row: the ratio a square, its interval a bar, on a log axis with the line
// at 1; the verdict and p beside it.
std::string forest_plot(const Figures& figures) {
  std::vector<double> values{1};
  for (const Comparison& c : figures.comparisons) {
    if (c.estimate.ratio) values.push_back(*c.estimate.ratio);
    if (c.estimate.low) values.insert(values.end(), {*c.estimate.low, *c.estimate.high});
  }
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const double pad = std::max(std::log(*highest / *lowest) * 0.08, 0.005);
  const Axis axis =
      axis_over(*lowest * std::exp(-pad), *highest * std::exp(pad), 70, width - right, true);
  constexpr double top = 30, row = 36;
  const double bottom = top + row * static_cast<double>(figures.comparisons.size());
  std::string svg = svg_start("forest", bottom + 60, "The comparisons' ratios");
  svg += marker_line(axis, "one", 1, top - 10, bottom, "1");
  double y = top + row / 2;
  for (const Comparison& c : figures.comparisons) {
    const Estimate& e = c.estimate;
    svg += "<g class=\"row\" data-label=\"" + escaped(c.label) + "\" data-file=\"" +
           escaped(c.file) + "\">";
    if (e.low)
      svg += "<line class=\"bar\" data-low=\"" + coordinate(*e.low) + "\" data-high=\"" +
             coordinate(*e.high) + "\" x1=\"" + coordinate(axis.at(*e.low)) + "\" x2=\"" +
             coordinate(axis.at(*e.high)) + "\" y1=\"" + coordinate(y) + "\" y2=\"" +
             coordinate(y) + "\"/>";
    if (e.ratio)
      svg += "<rect class=\"point\" data-value=\"" + coordinate(*e.ratio) + "\" x=\"" +
             coordinate(axis.at(*e.ratio) - 5) + "\" y=\"" + coordinate(y - 5) +
             "\" width=\"10\" height=\"10\"/>";
    svg += "<text x=\"4\" y=\"" + coordinate(y - 10) + "\">" + escaped(c.label) + ", " +
           escaped(c.file) + (c.paired ? " (paired by round)" : "") + ": " +
           escaped(comparison_verdict(figures, c)) + ", p " + p_value(e.p) + "</text></g>\n";
    y += row;
  }
  return svg + axis_svg(axis, bottom + 6, "later count / base count (log scale)") + "</svg>\n";
}

// A page with more labels than this folds: no plot per label or per comparison, only the
// tables, whose rows leave out the end tags that HTML lets them, so that a label costs the
// page little more than its figures.
constexpr std::size_t plotted_labels = 300;

// A folded table comes in blocks of this many rows, each a table of fixed layout that the
// browser lays out only when it scrolls into view, so that the page opens as fast with 100,000
// labels as with a few.
constexpr std::size_t block_rows = 250;

std::string html_table(const std::vector<Row>& rows) {
  const bool compact = rows.size() > plotted_labels;
  std::string head = "<thead><tr>";
  for (const std::string& cell : rows.front()) head += "<th>" + escaped(cell) + "</th>";
  head += "</tr></thead>\n";
  if (!compact) {
    std::string html = "<table>\n" + head + "<tbody>\n";
    for (std::size_t r = 1; r < rows.size(); ++r) {
      html += "<tr>";
      for (const std::string& cell : rows[r]) html += "<td>" + escaped(cell) + "</td>";
      html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
  }
  std::string html;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if ((r - 1) % block_rows == 0)
      html += std::string(r == 1 ? "" : "</table></div>\n") +
              "<div class=\"block\"><table class=\"folded\">\n" + (r == 1 ? head : "");
    html += "<tr>";
    for (const std::string& cell : rows[r]) html += "<td>" + escaped(cell);
    html += "\n";
  }
  return html + "</table></div>\n";
}

// The comparisons' table; folded, one table per later file, under its name, without the column
// that would repeat it in every row.
std::string comparison_tables(std::vector<Row> rows) {
  if (rows.size() <= plotted_labels) return html_table(rows);
  std::string html;
  for (std::size_t first = 1; first < rows.size();) {
    const std::string file = rows[first][1];
    std::vector<Row> own{rows.front()};
    for (; first < rows.size() && rows[first][1] == file; ++first) own.push_back(rows[first]);
    for (Row& row : own) row.erase(row.begin() + 1);
    html += "<h3>" + escaped(file) + "</h3>\n" + html_table(own);
  }
  return html;
}

std::string folded_text(std::size_t labels, const char* what) {
  return "<p class=\"folded\">" + std::to_string(labels) + " " + what + ": past " +
         std::to_string(plotted_labels) +
         ", the page draws none of their plots; the table above gives every figure.</p>\n";
}

std::string figure(const std::string& kind, const std::string& label, const std::string& svg,
                   const std::string& caption) {
  return "<figure class=\"" + kind + "\"" +
         (label.empty() ? std::string() : " data-label=\"" + escaped(label) + "\"") + ">\n" + svg +
         "<figcaption>" + escaped(caption) + "</figcaption>\n</figure>\n";
}

std::string order_caption(const InOrder& order, const std::string& what) {
  return order.block == 1
             ? what + " in the order the runs ran: each a circle against its place"
             : what + " in the order the runs ran: each circle the median of " +
                   std::to_string(order.block) + " runs in a row, against their middle place";
}

std::string label_figures(const LabelFigures& label) {
  const Summary& s = label.summary;
  const std::uint64_t far = s.below + s.above;
  std::string caption = label.label + ": " + runs_text(s.runs) + " in bins of equal width (bars)" +
                        (far ? ", " + std::to_string(far) + " far outlier" +
                                   (far == 1 ? " in the grey open bin" : "s in the grey open bins")
                             : "") +
                        (label.counts.empty() ? "" : ", each run a circle") +
                        ", the median a dashed line; ticks of the counter, 1,048,576 divisions a"
                        " pass, so the median is " +
                        decimals(s.median / divisions_per_pass, 3) + " ticks per division";
  if (label.cycles_per_division)
    caption += ", " + decimals(*label.cycles_per_division, 3) + " cycles per division";
  std::string html = figure("label-plot", label.label, label_plot(label), caption + ".");
  if (!label.order.values.empty())
    html += figure("order-plot", label.label,
                   order_plot(label.order, "order", label.label + ": the runs in order", "run"),
                   order_caption(label.order, label.label + ": the counts") + ".");
  return html;
}

std::string group_section(const GroupFigures& group, const Figures& figures) {
  std::string html = "<section class=\"group\">\n<h2>" +
                     (group.file.empty() ? std::string("All input") : escaped(group.file)) +
                     "</h2>\n" + html_table(label_rows(group));
  if (group.cycles) html += "<p class=\"cycles\">" + escaped(cycles_text(*group.cycles)) + "</p>\n";
  for (const LabelFigures& label : group.labels)
    if (const std::string line = divider_text(group, label); !line.empty())
      html += "<p class=\"divider\">" + escaped(line) + "</p>\n";
  if (const std::string line = sessions_text(group); !line.empty())
    html += "<p class=\"sessions\">" + escaped(line) + "</p>\n";
  if (group.both_labels)
    html += "<p class=\"median-ratio\">" + escaped(median_ratio_text(group)) + "</p>\n";
  if (group.both_labels && figures.options.compare)
    html += "<p class=\"machine\">" + escaped(machine_text(figures, group)) + "</p>\n";
  if (group.labels.size() > plotted_labels)
    html += folded_text(group.labels.size(), "labels");
  else
    for (const LabelFigures& label : group.labels) html += label_figures(label);
  const std::string paired = paired_text(figures, group.paired);
  if (group.both_labels && group.paired.ratio) {
    const RatioSpread& spread = group.ratio_spread;
    const std::uint64_t far = spread.below + spread.above;
    html += figure("paired-plot", "", paired_plot(group),
                   std::string(group.ratios.empty() ? "The runs' Double/float in a histogram"
                                                    : "Each run's Double/float a circle") +
                       (far ? ", " + std::to_string(far) + " far outlier" +
                                  (far == 1 ? " left off the axis" : "s left off the axis")
                            : "") +
                       ", the median a dashed line, its 95% interval the hatched band, the solid"
                       " line 1. " +
                       paired);
    html += figure("order-plot", "Double/float",
                   order_plot(group.ratio_order, "order", "Double/float in order", "run"),
                   order_caption(group.ratio_order, "Double/float") + ".");
  } else if (group.both_labels) {
    html += "<p class=\"paired\">" + escaped(paired) + "</p>\n";
  }
  return html + "</section>\n";
}

// What each input says of itself, as divbench-run records it.
std::string metadata_section(const Figures& figures) {
  std::string html;
  for (const Input& input : figures.inputs) {
    if (input.metadata.empty()) continue;
    html += "<table class=\"metadata\" data-file=\"" + escaped(input.name) + "\">\n<caption>" +
            escaped(input.name) + "</caption>\n<tbody>\n";
    for (const auto& [key, value] : input.metadata)
      html += "<tr><td>" + escaped(key) + "</td><td>" + escaped(value) + "</td></tr>\n";
    html += "</tbody>\n</table>\n";
  }
  return html.empty()
             ? html
             : "<details class=\"inputs-metadata\">\n<summary>What each input says of itself:"
               " the run, the build, the machine and the checks of its state</summary>\n" +
                   html + "</details>\n";
}

}  // namespace

void write_html(const Figures& figures, std::FILE* out) {
  std::string files;
  for (const Input& input : figures.inputs) files += (files.empty() ? "" : ", ") + input.name;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>divbench-summary: " +
      escaped(files) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n" + hatch +
      "<h1>divbench-summary</h1>\n";
  // The answer first: the comparisons, or the pooled input's Double/float; then the warnings,
  // the inputs and each group's figures.
  if (figures.options.compare) {
    html += "<section class=\"comparison\">\n<h2>" + escaped(comparison_heading(figures)) +
            "</h2>\n" + comparison_tables(comparison_rows(figures));
    if (const std::string caution = sessions_caution(figures); !caution.empty())
      html += "<p class=\"sessions-caution\">" + escaped(caution) + "</p>\n";
    const bool folded = figures.comparisons.size() > plotted_labels;
    if (folded) html += folded_text(figures.comparisons.size(), "comparisons");
    if (!figures.comparisons.empty() && !folded)
      html += "<figure class=\"forest-plot\">\n" + forest_plot(figures) +
              "<figcaption>Each later group against the first, per label: the ratio a square, "
              "its 95% interval a bar, the solid line 1.</figcaption>\n</figure>\n";
    for (const Comparison& c : figures.comparisons)
      if (!c.order.values.empty() && !folded)
        html +=
            figure("order-plot", c.label,
                   order_plot(c.order, "order", c.label + " of " + c.file + " in order", "round"),
                   order_caption(c.order, c.label + " of " + c.file + " over " + c.base +
                                              ", round by round") +
                       ".");
    for (const NotCompared& label : figures.not_compared)
      html += "<p class=\"not-compared\">" + escaped(not_compared_text(label)) + "</p>\n";
    html += "</section>\n";
  } else if (const GroupFigures& pooled = figures.groups.front(); pooled.both_labels) {
    html += "<section class=\"verdict\">\n<h2>Double/float</h2>\n<p class=\"machine\">" +
            escaped(machine_text(figures, pooled)) + "</p>\n<p class=\"per-run\">" +
            escaped(paired_text(figures, pooled.paired)) + "</p>\n</section>\n";
  }
  if (!figures.warnings.empty()) {
    html += "<div class=\"warnings\" role=\"alert\">\n<p>Warnings:</p>\n<ul>\n";
    for (const std::string& warning : figures.warnings)
      html += "<li>" + escaped(warning) + "</li>\n";
    html += "</ul>\n</div>\n";
  }
  html += "<p class=\"inputs\">Read from " + escaped(files) + " by divbench-summary " +
          DIVBENCH_VERSION + ". Intervals are at 95%; " + escaped(rule_text(figures)) + ".</p>\n" +
          metadata_section(figures);
  for (const GroupFigures& group : figures.groups) html += group_section(group, figures);
  html += "</body>\n</html>\n";
  std::fputs(html.c_str(), out);
}

}  // namespace summary
