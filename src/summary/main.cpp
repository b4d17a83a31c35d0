// SPDX-License-Identifier: MIT
// divbench-summary: the distribution of many divbench reports, per label: runs, min, exact
// median, max, spread and ticks per division; the Double/float ratio of paired runs with its
// interval; with --compare, each later file's counts against the first file's.
//
//   for i in $(seq 50); do taskset -c 2 ./divbench; done | divbench-summary
//
// It reads all of its input before it writes anything, so bad input never leaves half a table.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "analysis.h"
#include "output.h"
#include "reports.h"

namespace {

constexpr const char* usage =
    "usage: divbench-summary [--histogram] [--format=table|json] [FILE...]\n"
    "       divbench-summary --compare [--histogram] [--format=table|json] FILE FILE...\n"
    "Summarises divbench reports (lines LABEL<TAB>COUNT) from each FILE, or from standard\n"
    "input when there is none or a FILE is '-': runs, min, median, max, spread and ticks per\n"
    "division for every label, in the order first seen, and the Double/float ratio of the runs\n"
    "(a float line followed by a Double line) with its 95% interval and a sign test.\n"
    "  --histogram      add ten equal-width bins from min to max for every label\n"
    "  --format=json    write one JSON document instead of tables\n"
    "  --compare        summarise each FILE on its own and compare every later FILE's counts\n"
    "                   with the first's: ratio, 95% interval and Mann-Whitney p per label\n"
    "  --help           print this text\n"
    "  --version        print the version\n";

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "divbench-summary: %s\n", message.c_str());
  return status;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "divbench-summary: %s\n%s", message.c_str(), usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool histogram = false, compare = false, json = false, options_end = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg == "-" || arg.empty() || arg.front() != '-') {
      files.push_back(argv[i]);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--histogram") {
      histogram = true;
    } else if (arg == "--compare") {
      compare = true;
    } else if (arg == "--format=table" || arg == "--format=json") {
      json = arg == "--format=json";
    } else if (arg == "--help" || arg == "--version") {
      std::fputs(arg == "--help" ? usage : "divbench-summary " DIVBENCH_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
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
  Figures figures{{}, {}, {}, compare};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool is_stdin = std::strcmp(files[i], "-") == 0;
    const std::string name = is_stdin ? "stdin" : files[i];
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
    if (compare) figures.groups.push_back(analyse_group(group, histogram));
  }
  if (groups.front().series.empty()) return fail(2, "no report lines in the input");
  if (compare) {
    compare_with_base(groups, figures);
  } else {
    figures.groups.push_back(analyse_group(groups.front(), histogram));
  }

  (json ? write_json : write_table)(figures, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(1, std::string("cannot write the summary: ") + std::strerror(errno));
  return 0;
}
