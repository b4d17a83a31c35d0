// SPDX-License-Identifier: MIT
// divbench-summary: the distribution of many divbench reports, per label: runs, min, exact
// median, max, spread and ticks per division; the Double/float ratio of paired runs with its
// interval; with --compare, each later file's counts against the first file's.
//
//   for i in $(seq 50); do taskset -c 2 ./divbench; done | divbench-summary
//
// It reads all of its input before it writes anything, so bad input never leaves half a table.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "analysis.h"
#include "output.h"
#include "reports.h"

namespace {

constexpr const char* help_text =
    "usage: divbench-summary [OPTION]... [FILE]...\n"
    "       divbench-summary --compare [OPTION]... FILE FILE...\n"
    "Summarise divbench reports, lines LABEL<TAB>COUNT, from each FILE, or from\n"
    "standard input when there is none or a FILE is '-': per label the runs, min,\n"
    "median, max, spread and ticks per division, in the order first seen, and the\n"
    "Double/float ratio of the runs (a float line followed by a Double line) with\n"
    "its 95% interval and a sign test.\n"
    "\n"
    "  --compare        summarise each FILE on its own and compare every later\n"
    "                   FILE's counts with the first's: ratio, 95% interval and\n"
    "                   Mann-Whitney p per label (default: all input in one summary)\n"
    "  --cycles-per-tick=R  add cycles per division, ticks per division times R, a\n"
    "                   decimal above 0 as divbench-clock prints it (default: none)\n"
    "  --format=FORMAT  table, json or html, a page with plots (default: table)\n"
    "  --histogram      ten equal-width bins per label from min to max (default: off)\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "  --               end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0 on success; 1 when a FILE cannot be read or the output cannot be\n"
    "written; 2 for a malformed line, input without report lines or a usage error.\n"
    "A line may be 65536 bytes long at most. Full documentation: man divbench-summary\n";

constexpr const char* version_text = "divbench-summary " DIVBENCH_VERSION
                                     "\n"
                                     "Copyright (c) 2026 The divbench authors\n"
                                     "Licence: MIT <https://opensource.org/licenses/MIT>\n";

constexpr option long_options[] = {{"compare", no_argument, nullptr, 'c'},
                                   {"cycles-per-tick", required_argument, nullptr, 'r'},
                                   {"format", required_argument, nullptr, 'f'},
                                   {"histogram", no_argument, nullptr, 'g'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'v'},
                                   {nullptr, 0, nullptr, 0}};

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "divbench-summary: %s\n", message.c_str());
  return status;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "divbench-summary: %s\nTry 'divbench-summary --help'.\n", message.c_str());
  return 2;
}

// Flushes stdout; 0 when all of it was written, else 1 after a message naming `what`.
int finish(const char* what) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return fail(1, std::string("cannot write the ") + what + ": " + std::strerror(errno));
}

// What getopt_long refused in `arg`, said in a line: the long options it could mean, or why
// the one it names cannot take it.
std::string refused(std::string_view arg) {
  if (arg.substr(0, 2) != "--") return "unknown option '" + std::string(arg) + "'";
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::vector<const option*> matches;
  for (const option* o = long_options; o->name; ++o) {
    if (std::string_view(o->name) == name) {
      matches = {o};
      break;
    }
    if (std::string_view(o->name).substr(0, name.size()) == name) matches.push_back(o);
  }
  if (matches.empty()) return "unknown option '" + std::string(arg) + "'";
  if (matches.size() > 1) {
    std::string names;
    for (const option* o : matches)
      names += (names.empty() ? "'--" : ", '--") + std::string(o->name) + "'";
    return "ambiguous option '" + std::string(arg) + "': " + names;
  }
  const std::string full = std::string("--") + matches.front()->name;
  return matches.front()->has_arg == required_argument ? "option '" + full + "' needs a value"
                                                       : "option '" + full + "' takes no value";
}

// A decimal above 0, digits with at most one point among them, as divbench-clock prints one.
std::optional<double> cycles_per_tick(std::string_view text) {
  const bool decimal = !text.empty() &&
                       text.find_first_not_of("0123456789.") == std::string_view::npos &&
                       std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
  if (!decimal) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  bool histogram = false, compare = false;
  std::string_view format = "table";
  std::optional<double> cycles;
  opterr = 0;  // its messages name argv[0]; these name the program as every other does
  for (int option; (option = getopt_long(argc, argv, "h", long_options, nullptr)) != -1;) {
    switch (option) {
      case 'c':
        compare = true;
        break;
      case 'g':
        histogram = true;
        break;
      case 'r':
        cycles = cycles_per_tick(optarg);
        if (!cycles)
          return usage_error("invalid cycles per tick '" + std::string(optarg) +
                             "'; use a decimal number above 0, such as 1.1732");
        break;
      case 'f':
        format = optarg;
        if (format != "table" && format != "json" && format != "html")
          return usage_error("invalid format '" + std::string(optarg) +
                             "'; use table, json or html");
        break;
      case 'h':
        std::fputs(help_text, stdout);
        return finish("help");
      case 'v':
        std::fputs(version_text, stdout);
        return finish("version");
      default:
        return usage_error(refused(argv[optind - 1]));
    }
  }
  std::vector<const char*> files(argv + optind, argv + argc);
  bool stdin_named = false;
  for (const char* file : files) {
    if (!*file) return usage_error("an empty FILE name; name a file, or '-' for standard input");
    if (std::strcmp(file, "-") == 0 && std::exchange(stdin_named, true))
      return usage_error("standard input ('-') is named twice; it can be read only once");
  }
  if (compare && files.size() < 2) return usage_error("--compare needs two FILEs or more");
  if (files.empty()) files.push_back("-");
#ifdef _WIN32
  // Windows' C runtime opens stdin in text mode, which would end the input at a Ctrl-Z and
  // change CRLF: read it as the bytes it holds, like every FILE. Output stays text: CRLF.
  _setmode(_fileno(stdin), _O_BINARY);
#endif

  // One group per FILE to compare, each analysed once read; otherwise all inputs pooled in one.
  std::vector<Group> groups(compare ? files.size() : 1);
  Figures figures{{}, {}, {}, compare, cycles, {}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool is_stdin = std::strcmp(files[i], "-") == 0;
    const std::string name = is_stdin ? "stdin" : files[i];
    figures.inputs.push_back(name);
    Group& group = groups[compare ? i : 0];
    if (compare) group.file = name;
    std::FILE* in = is_stdin ? stdin : std::fopen(files[i], "rb");
    if (!in) return fail(1, name + ": " + std::strerror(errno));
    BadLine bad;
    const bool parsed = read_reports(in, group, bad);
    const int read_error = std::ferror(in) ? errno : 0;
    if (!is_stdin) std::fclose(in);
    if (read_error) return fail(1, name + ": " + std::strerror(read_error));
    if (!parsed)
      return fail(2, name + ":" + std::to_string(bad.line) + ": " + bad.what + ": \"" +
                         shown(bad.text) + "\"");
    if (compare && group.series.empty()) return fail(2, name + ": no report lines");
    if (compare) figures.groups.push_back(analyse_group(group, histogram, format == "html"));
  }
  if (groups.front().series.empty()) return fail(2, "no report lines in the input");
  if (compare) {
    compare_with_base(groups, figures);
  } else {
    figures.groups.push_back(analyse_group(groups.front(), histogram, format == "html"));
  }

  (format == "json" ? write_json : format == "html" ? write_html : write_table)(figures, stdout);
  return finish("summary");
}
