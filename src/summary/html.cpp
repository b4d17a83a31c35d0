// SPDX-License-Identifier: MIT
// divbench-summary --format=html: one self-contained HTML5 page, inline CSS and inline SVG, no
// script and nothing fetched from anywhere, so that it opens from a file, in a mail or with no
// network. Per group the table of labels, as the table format writes it; per label a histogram
// of the counts with every run marked while there are few and the median drawn; the paired
// Double/float ratios with their interval as a band and the line at 1; with --compare a forest
// plot of every comparison on a log axis. Colours are Okabe and Ito's, safe for colour-blind
// readers, and every kind of mark also differs in shape or has its words beside it, for grey
// print. Every mark carries its value (data-value), so that a test can check where the browser
// put it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output.h"

namespace {

constexpr double width = 700;  // about 80 columns of text
constexpr double left = 70, right = 24;
constexpr const char* style = R"(
body { font-family: sans-serif; max-width: 760px; margin: 1em auto; color: #111; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
.comparison table { font-size: 0.8em; }
th, td { padding: 0.15em 0.5em; text-align: right; border-bottom: 1px solid #ccc; }
td { white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
figure { margin: 1em 0; }
figcaption { font-size: 0.9em; }
svg text { font-size: 12px; }
.axis, .tick line { stroke: #111; }
.bin { fill: #0072B2; }
.run { fill: #E69F00; stroke: #111; stroke-width: 0.5; }
.median { stroke: #D55E00; stroke-width: 2; stroke-dasharray: 6 3; }
.interval { fill: url(#hatch); stroke: #56B4E9; }
.one { stroke: #111; stroke-width: 1.5; }
.bar { stroke: #0072B2; stroke-width: 3; }
.point { fill: #D55E00; stroke: #111; }
)";

// Text escaped for HTML: the file names and labels are the user's.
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

// A number for SVG coordinates and data-value attributes: short, and exact enough.
std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The x axis of a plot: a value's place, on a linear or a logarithmic scale.
struct Axis {
  double low, high;
  bool logarithmic;
  double x(double value) const {
    const auto f = [&](double v) { return logarithmic ? std::log(v) : v; };
    return left + (f(value) - f(low)) / (f(high) - f(low)) * (width - left - right);
  }
};

// Round numbers from low to high, about five of them: steps of 1, 2 or 5 times a power of 10.
std::vector<double> ticks(double low, double high) {
  const double rough = (high - low) / 5;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  const double step = power * (rough / power < 1.5   ? 1
                               : rough / power < 3.5 ? 2
                               : rough / power < 7.5 ? 5
                                                     : 10);
  std::vector<double> found;
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
    found.push_back(std::abs(t) < step * 1e-9 ? 0 : t);
  return found;
}

// The decimals that tell apart ticks `step` apart.
int places_for(const std::vector<double>& at) {
  if (at.size() < 2) return 3;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(at[1] - at[0]) + 1e-9)), 0, 6);
}

// An axis line at `y` with its ticks and their labels, and a title under them.
std::string axis_svg(const Axis& axis, double y, const std::string& title) {
  std::string svg = "<line class=\"axis\" x1=\"" + coordinate(left) + "\" x2=\"" +
                    coordinate(width - right) + "\" y1=\"" + coordinate(y) + "\" y2=\"" +
                    coordinate(y) + "\"/>\n";
  const std::vector<double> at = ticks(axis.low, axis.high);
  const int places = places_for(at);
  for (const double t : at) {
    const std::string x = coordinate(axis.x(t));
    svg += "<g class=\"tick\" data-value=\"" + coordinate(t) + "\"><line x1=\"" + x + "\" x2=\"" +
           x + "\" y1=\"" + coordinate(y) + "\" y2=\"" + coordinate(y + 5) + "\"/><text x=\"" + x +
           "\" y=\"" + coordinate(y + 18) + "\" text-anchor=\"middle\">" + decimals(t, places) +
           "</text></g>\n";
  }
  return svg + "<text x=\"" + coordinate((left + width - right) / 2) + "\" y=\"" +
         coordinate(y + 34) + "\" text-anchor=\"middle\">" + title + "</text>\n";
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
  const std::string x = coordinate(axis.x(value + offset));
  return "<line class=\"" + kind + "\" data-value=\"" + coordinate(value) + "\" x1=\"" + x +
         "\" x2=\"" + x + "\" y1=\"" + coordinate(top) + "\" y2=\"" + coordinate(bottom) +
         "\"/><text x=\"" + x + "\" y=\"" + coordinate(top - 4) + "\" text-anchor=\"middle\">" +
         escaped(words) + "</text>\n";
}

// A label's counts: the histogram's bins as bars, every run as a circle below them while there
// are few, and the median as a dashed line.
std::string label_plot(const LabelFigures& label) {
  const Summary& s = label.summary;
  // Each bin spans its integers, [low, high + 1) on the axis.
  const double low = static_cast<double>(s.min), high = static_cast<double>(s.max) + 1;
  const Axis axis{low, high, false};
  constexpr double top = 24, base = 124, runs_at = 140, height = 200;
  std::uint64_t fullest = 1;
  for (const Bin& bin : label.bins) fullest = std::max(fullest, bin.runs);
  std::string svg = svg_start("counts", height, label.label + ": the runs' counts", 0.5);
  for (const Bin& bin : label.bins) {
    const double x0 = axis.x(static_cast<double>(bin.low));
    const double x1 = axis.x(static_cast<double>(bin.high) + 1);
    const double h = (base - top) * static_cast<double>(bin.runs) / static_cast<double>(fullest);
    svg += "<rect class=\"bin\" data-low=\"" + std::to_string(bin.low) + "\" data-high=\"" +
           std::to_string(bin.high) + "\" data-runs=\"" + std::to_string(bin.runs) + "\" x=\"" +
           coordinate(x0) + "\" width=\"" + coordinate(std::max(x1 - x0 - 1, 1.0)) + "\" y=\"" +
           coordinate(base - h) + "\" height=\"" + coordinate(h) + "\"/>\n";
  }
  for (const std::int64_t count : label.counts)  // a run's mark stands in the middle of its integer
    svg += "<circle class=\"run\" data-value=\"" + std::to_string(count) + "\" cx=\"" +
           coordinate(axis.x(static_cast<double>(count) + 0.5)) + "\" cy=\"" + coordinate(runs_at) +
           "\" r=\"3.5\"/>\n";
  svg += marker_line(axis, "median", s.median, top, runs_at + 6, "median " + median_text(s), 0.5);
  return svg + axis_svg(axis, height - 50, "ticks") + "</svg>\n";
}

// The paired runs' Double/float: each run a circle, the median a dashed line, its interval a
// hatched band, and the line at 1.
std::string paired_plot(const GroupFigures& group) {
  const Estimate& e = group.paired;
  std::vector<double> values = group.ratios;
  values.push_back(1);
  values.push_back(*e.ratio);
  if (e.low) values.insert(values.end(), {*e.low, *e.high});
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const double pad = std::max((*highest - *lowest) * 0.08, 0.01);
  const Axis axis{*lowest - pad, *highest + pad, false};
  constexpr double top = 24, runs_at = 64, bottom = 90, height = 150;
  std::string svg = svg_start("ratios", height, "Double/float per run");
  if (e.low)
    svg += "<rect class=\"interval\" data-low=\"" + coordinate(*e.low) + "\" data-high=\"" +
           coordinate(*e.high) + "\" x=\"" + coordinate(axis.x(*e.low)) + "\" width=\"" +
           coordinate(std::max(axis.x(*e.high) - axis.x(*e.low), 1.0)) + "\" y=\"" +
           coordinate(top + 16) + "\" height=\"" + coordinate(bottom - top - 16) + "\"/>\n";
  for (const double r : group.ratios)
    svg += "<circle class=\"run\" data-value=\"" + coordinate(r) + "\" cx=\"" +
           coordinate(axis.x(r)) + "\" cy=\"" + coordinate(runs_at) + "\" r=\"3.5\"/>\n";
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
  const Axis axis{*lowest * std::exp(-pad), *highest * std::exp(pad), true};
  constexpr double top = 30, row = 36;
  const double bottom = top + row * static_cast<double>(figures.comparisons.size());
  std::string svg = svg_start("forest", bottom + 60, "the comparisons' ratios");
  svg += marker_line(axis, "one", 1, top - 10, bottom, "1");
  double y = top + row / 2;
  for (const Comparison& c : figures.comparisons) {
    const Estimate& e = c.estimate;
    svg += "<g class=\"row\" data-label=\"" + escaped(c.label) + "\" data-file=\"" +
           escaped(c.file) + "\">";
    if (e.low)
      svg += "<line class=\"bar\" data-low=\"" + coordinate(*e.low) + "\" data-high=\"" +
             coordinate(*e.high) + "\" x1=\"" + coordinate(axis.x(*e.low)) + "\" x2=\"" +
             coordinate(axis.x(*e.high)) + "\" y1=\"" + coordinate(y) + "\" y2=\"" + coordinate(y) +
             "\"/>";
    if (e.ratio)
      svg += "<rect class=\"point\" data-value=\"" + coordinate(*e.ratio) + "\" x=\"" +
             coordinate(axis.x(*e.ratio) - 5) + "\" y=\"" + coordinate(y - 5) +
             "\" width=\"10\" height=\"10\"/>";
    svg += "<text x=\"4\" y=\"" + coordinate(y - 10) + "\">" + escaped(c.label) + ", " +
           escaped(c.file) + ": " + verdict(e, "slower", "faster") + ", p " + p_value(e.p) +
           "</text></g>\n";
    y += row;
  }
  return svg + axis_svg(axis, bottom + 6, "later count / base count (log scale)") + "</svg>\n";
}

std::string html_table(const std::vector<Row>& rows) {
  std::string html = "<table>\n<thead><tr>";
  for (const std::string& cell : rows.front()) html += "<th>" + escaped(cell) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    html += "<tr>";
    for (const std::string& cell : rows[r]) html += "<td>" + escaped(cell) + "</td>";
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

std::string group_section(const GroupFigures& group, const Figures& figures) {
  std::string html = "<section class=\"group\">\n<h2>" +
                     (group.file.empty() ? std::string("All input") : escaped(group.file)) +
                     "</h2>\n" + html_table(label_rows(group, figures.cycles_per_tick));
  if (group.both_labels)
    html += "<p class=\"median-ratio\">" + escaped(median_ratio_text(group)) + "</p>\n";
  for (const LabelFigures& label : group.labels) {
    html +=
        "<figure class=\"label-plot\" data-label=\"" + escaped(label.label) + "\">\n" +
        label_plot(label) + "<figcaption>" + escaped(label.label) + ": " +
        std::to_string(label.summary.runs) + " runs in bins of equal width (bars)" +
        (label.counts.empty() ? "" : ", each run a circle") +
        ", the median a dashed line; ticks of the counter, 1,048,576 divisions a pass, so " +
        "the median is " + decimals(label.summary.median / divisions_per_pass, 3) +
        " ticks per division" +
        (figures.cycles_per_tick
             ? ", " +
                   decimals(label.summary.median / divisions_per_pass * *figures.cycles_per_tick,
                            3) +
                   " cycles per division"
             : "") +
        "</figcaption>\n</figure>\n";
  }
  if (group.both_labels && group.paired.ratio)
    html += "<figure class=\"paired-plot\">\n" + paired_plot(group) + "<figcaption>" +
            (group.ratios.empty() ? "" : "Each run's Double/float a circle, ") +
            "the median a dashed line, its 95% interval the hatched band, the solid line 1. " +
            escaped(paired_text(group.paired)) + "</figcaption>\n</figure>\n";
  else if (group.both_labels)
    html += "<p class=\"paired\">" + escaped(paired_text(group.paired)) + "</p>\n";
  return html + "</section>\n";
}

}  // namespace

void write_html(const Figures& figures, std::FILE* out) {
  std::string files;
  for (const std::string& input : figures.inputs) files += (files.empty() ? "" : ", ") + input;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>divbench-summary: " +
      escaped(files) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n" + hatch +
      "<h1>divbench-summary</h1>\n"
      "<p class=\"inputs\">Read from " +
      escaped(files) + ".</p>\n";
  for (const GroupFigures& group : figures.groups) html += group_section(group, figures);
  if (figures.compare) {
    html += "<section class=\"comparison\">\n<h2>" + escaped(comparison_heading(figures)) +
            "</h2>\n" + html_table(comparison_rows(figures));
    if (!figures.comparisons.empty())
      html += "<figure class=\"forest-plot\">\n" + forest_plot(figures) +
              "<figcaption>Each later group against the first, per label: the ratio a square, "
              "its 95% interval a bar, the solid line 1.</figcaption>\n</figure>\n";
    for (const auto& [file, label] : figures.only_in)
      html += "<p class=\"only-in\">only in " + escaped(file) + ": " + escaped(label) + "</p>\n";
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  std::fputs(html.c_str(), out);
}
