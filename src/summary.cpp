// divbench-summary: the distribution of many divbench reports, per label: runs, min, exact
// median, max, spread and ticks per division, and on request a histogram.
//
//   for i in $(seq 50); do taskset -c 2 ./divbench; done | divbench-summary
//
// It reads all of its input before it writes anything, so bad input never leaves half a table.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: divbench-summary [--histogram] [FILE...]\n"
    "Summarises divbench reports (lines LABEL<TAB>COUNT) from each FILE, or from standard\n"
    "input when there is none or a FILE is '-': runs, min, median, max, spread and ticks per\n"
    "division for every label, in the order first seen.\n"
    "  --histogram  add ten equal-width bins from min to max for every label\n"
    "  --help       print this text\n";

constexpr double divisions_per_pass = 1024.0 * 1024.0;
constexpr std::size_t max_line = 64 * 1024;  // longer lines are rejected, never held whole

struct Series {
  std::string label;
  std::vector<std::int64_t> counts;  // 8 bytes a run, and nothing else per line
};

// A line that cannot be summarised: what is wrong, and where.
struct BadLine {
  std::string what;
  std::string text;
  std::uint64_t line;
};

// The offending text as the message shows it: unprintable bytes escaped, and cut to at most
// 60 characters, the last three "..." when anything is cut.
std::string shown(std::string_view text) {
  std::string all;
  std::size_t keep = 0;  // how much of `all` fits before "..." when it has to be cut
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    char escape[8];
    if (c == '\\' || c == '"') {
      std::snprintf(escape, sizeof escape, "\\%c", c);
    } else if (c == '\t') {
      std::snprintf(escape, sizeof escape, "\\t");
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
    } else {
      std::snprintf(escape, sizeof escape, "%c", c);
    }
    all += escape;
    if (all.size() <= 57) keep = all.size();
  }
  return all.size() <= 60 ? all : all.substr(0, keep) + "...";
}

// Parses one line (without its newline) into a label and a count; "" when it is fine,
// otherwise what is wrong with it, the first fault in the order checked here.
std::string parse_checked(std::string_view line, std::string_view& label, std::int64_t& count) {
  for (const char byte : line)
    if (const auto c = static_cast<unsigned char>(byte); (c < 0x20 && c != '\t') || c >= 0x7f) {
      char what[40];
      std::snprintf(what, sizeof what, "unprintable byte 0x%02x", c);
      return what;
    }
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos)
    return line.find(' ') != std::string_view::npos ? "fields separated by a space, not a tab"
                                                    : "no tab between label and count";
  if (line.find('\t', tab + 1) != std::string_view::npos) return "more than two fields";
  label = line.substr(0, tab);
  std::string_view digits = line.substr(tab + 1);
  if (label.empty()) return "empty label";
  if (label.find(' ') != std::string_view::npos) return "white space in the label";
  if (digits.empty()) return "empty count";
  const bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9')
    return "count is not a signed decimal number";
  // Accumulate the magnitude as unsigned, so that INT64_MIN can be read too.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return "junk after the count";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      for (++i; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9') return "junk after the count";
      return "count does not fit in 64 bits";
    }
    magnitude = magnitude * 10 + digit;
  }
  count =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return "";
}

// The common case fast: a printable label, one tab, a count of at most 18 digits, which
// cannot overflow. Anything else goes to parse_checked, which reads it or says what is wrong.
std::string parse(std::string_view line, std::string_view& label, std::int64_t& count) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7f) ++i;
  std::size_t digit = i + 1 + (i + 1 < line.size() && line[i + 1] == '-');
  if (i == 0 || i == line.size() || line[i] != '\t' || digit == line.size() ||
      line.size() - digit > 18)
    return parse_checked(line, label, count);
  std::int64_t magnitude = 0;
  for (std::size_t k = digit; k < line.size(); ++k) {
    if (line[k] < '0' || line[k] > '9') return parse_checked(line, label, count);
    magnitude = magnitude * 10 + (line[k] - '0');
  }
  label = line.substr(0, i);
  count = digit == i + 2 ? -magnitude : magnitude;
  return {};
}

// The label's series, found among the first few by a plain scan (a run has two labels).
std::size_t find_series(std::vector<Series>& series,
                        std::map<std::string, std::size_t, std::less<>>& index,
                        std::string_view label) {
  for (std::size_t i = 0; i < series.size() && i < 4; ++i)
    if (series[i].label == label) return i;
  auto found = index.find(label);
  if (found == index.end()) {
    found = index.emplace(std::string(label), series.size()).first;
    series.push_back({std::string(label), {}});
  }
  return found->second;
}

// Reads report lines from `in` into `series`, in first-seen order of labels. Returns false
// with `bad` filled for a malformed line; a read error leaves ferror(in) set.
bool read_reports(std::FILE* in, std::vector<Series>& series,
                  std::map<std::string, std::size_t, std::less<>>& index, BadLine& bad) {
  std::vector<char> buffer(2 * max_line);
  std::size_t begin = 0, end = 0;
  std::uint64_t number = 0;
  bool at_eof = false;
  for (;;) {
    const char* start = buffer.data() + begin;
    auto newline = static_cast<const char*>(std::memchr(start, '\n', end - begin));
    if (!newline && !at_eof) {
      if (end - begin > max_line) {  // too long: report its start, never hold the rest
        bad = {"line longer than 65536 bytes", std::string(start, 64), number + 1};
        return false;
      }
      std::memmove(buffer.data(), start, end - begin);
      end -= begin;
      begin = 0;
      const std::size_t got = std::fread(buffer.data() + end, 1, buffer.size() - end, in);
      end += got;
      at_eof = got == 0;
      if (at_eof && std::ferror(in)) return true;
      continue;
    }
    if (!newline && begin == end) return true;  // end of input
    const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end - begin;
    begin += length + (newline ? 1 : 0);
    ++number;
    std::string_view line(start, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved on another system
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank
    std::string_view label;
    std::int64_t count = 0;
    if (std::string what = parse(line, label, count); !what.empty()) {
      bad = {what, std::string(line.substr(0, 64)), number};
      return false;
    }
    series[find_series(series, index, label)].counts.push_back(count);
  }
}

// to - from for to >= from, in unsigned arithmetic: exact over the whole signed 64-bit range.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// The statistics of one label's counts.
struct Summary {
  std::int64_t min, max;
  std::int64_t median_floor;  // the median, or the lower of two when it falls between integers
  bool median_half;           // the median is median_floor + 0.5
  double median;              // the median for ratios, rounded to double
};

Summary summarise(std::vector<std::int64_t>& counts) {
  const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
  Summary s{*low, *high, 0, false, 0.0};
  const std::size_t middle = counts.size() / 2;
  std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(middle),
                   counts.end());
  const std::int64_t upper = counts[middle];
  if (counts.size() % 2) {
    s.median_floor = upper;
  } else {
    const std::int64_t lower =
        *std::max_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(middle));
    // lower + (upper - lower) / 2, exact over the whole signed range.
    const std::uint64_t gap = distance(lower, upper);
    s.median_floor = static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) + gap / 2);
    s.median_half = gap % 2;
  }
  s.median = static_cast<double>(s.median_floor) + (s.median_half ? 0.5 : 0.0);
  return s;
}

std::string median_text(const Summary& s) {
  char text[32];
  if (!s.median_half) {
    std::snprintf(text, sizeof text, "%" PRId64, s.median_floor);
  } else if (s.median_floor >= 0) {
    std::snprintf(text, sizeof text, "%" PRId64 ".5", s.median_floor);
  } else {  // floor + 0.5 for a negative floor is -(|floor| - 1).5
    std::snprintf(text, sizeof text, "-%" PRIu64 ".5",
                  0 - static_cast<std::uint64_t>(s.median_floor) - 1);
  }
  return text;
}

// `value` in fixed notation with `places` decimals.
std::string decimals(double value, int places) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", places, value);
  return text;
}

using Row = std::vector<std::string>;

// Prints rows with columns separated by two spaces, each aligned as `align` says: 'l' or 'r'.
void print_table(const std::vector<Row>& rows, std::string_view align, const char* indent) {
  std::vector<std::size_t> width(align.size(), 0);
  for (const Row& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  for (const Row& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - row[i].size(), ' ');
      if (i) line += "  ";
      line += align[i] == 'r' ? pad + row[i] : row[i] + pad;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
}

// Ten equal-width bins from min to max (one per value when fewer than eleven values span
// them), each with its inclusive range, its runs and a bar of '#' scaled to the fullest bin.
void print_histogram(const Series& series, const Summary& s) {
  const auto value = [&](std::uint64_t off) {
    return std::to_string(static_cast<std::int64_t>(static_cast<std::uint64_t>(s.min) + off));
  };
  const std::uint64_t range = distance(s.min, s.max);
  const std::size_t bins = range < 10 ? static_cast<std::size_t>(range) + 1 : 10;
  // Bin i holds the offsets from min in [first[i], first[i + 1]); range * i / 10 is computed
  // in two parts so that it cannot overflow.
  std::vector<std::uint64_t> first(bins);
  for (std::size_t i = 0; i < bins; ++i)
    first[i] = range < 10 ? i : range / 10 * i + range % 10 * i / 10;
  std::vector<std::uint64_t> runs(bins, 0);
  for (std::int64_t count : series.counts)
    ++runs[static_cast<std::size_t>(
        std::upper_bound(first.begin(), first.end(), distance(s.min, count)) - first.begin() - 1)];
  const std::uint64_t fullest = *std::max_element(runs.begin(), runs.end());
  std::vector<Row> rows;
  for (std::size_t i = 0; i < bins; ++i) {
    const std::uint64_t last = i + 1 < bins ? first[i + 1] - 1 : range;
    rows.push_back(
        {value(first[i]), "..", value(last), std::to_string(runs[i]),
         std::string(static_cast<std::size_t>((runs[i] * 40 + fullest - 1) / fullest), '#')});
  }
  std::printf("\n%s\n", series.label.c_str());
  print_table(rows, "rlrrl", "  ");
}

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "divbench-summary: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool histogram = false, options_end = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg == "-" || arg.empty() || arg.front() != '-') {
      files.push_back(argv[i]);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--histogram") {
      histogram = true;
    } else if (arg == "--help") {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      std::fprintf(stderr, "divbench-summary: unknown option '%s'\n%s", argv[i], usage);
      return 2;
    }
  }
  if (files.empty()) files.push_back("-");

  std::vector<Series> series;
  std::map<std::string, std::size_t, std::less<>> index;
  for (const char* file : files) {
    const bool is_stdin = std::strcmp(file, "-") == 0;
    const char* name = is_stdin ? "stdin" : file;
    std::FILE* in = is_stdin ? stdin : std::fopen(file, "rb");
    if (!in) return fail(1, std::string(name) + ": " + std::strerror(errno));
    BadLine bad;
    const bool parsed = read_reports(in, series, index, bad);
    const int read_error = std::ferror(in) ? errno : 0;
    if (!is_stdin) std::fclose(in);
    if (read_error) return fail(1, std::string(name) + ": " + std::strerror(read_error));
    if (!parsed)
      return fail(2, std::string(name) + ":" + std::to_string(bad.line) + ": " + bad.what + ": \"" +
                         shown(bad.text) + "\"");
  }
  if (series.empty()) return fail(2, "no report lines in the input");

  std::vector<Summary> summaries;
  std::vector<Row> rows{{"label", "runs", "min", "median", "max", "spread", "ticks/division"}};
  for (Series& one : series) {
    const Summary s = summarise(one.counts);
    summaries.push_back(s);
    const double spread = static_cast<double>(distance(s.min, s.max)) / s.median * 100.0;
    rows.push_back({one.label, std::to_string(one.counts.size()), std::to_string(s.min),
                    median_text(s), std::to_string(s.max),
                    s.median != 0 ? decimals(spread, 1) + "%" : "n/a",
                    decimals(s.median / divisions_per_pass, 3)});
  }
  print_table(rows, "lrrrrrr", "");
  const auto float_pass = index.find("float"), double_pass = index.find("Double");
  if (float_pass != index.end() && double_pass != index.end()) {
    const double ratio =
        summaries[double_pass->second].median / summaries[float_pass->second].median;
    std::printf("Double/float median ratio: %s\n",
                summaries[float_pass->second].median != 0 ? decimals(ratio, 3).c_str() : "n/a");
  }
  if (histogram)
    for (std::size_t i = 0; i < series.size(); ++i) print_histogram(series[i], summaries[i]);

  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(1, std::string("cannot write the summary: ") + std::strerror(errno));
  return 0;
}
