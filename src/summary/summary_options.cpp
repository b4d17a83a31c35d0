// SPDX-License-Identifier: MIT
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "summary/command_line.h"
#include "common/about.h"
#include "summary/summary_options.h"

namespace summary {

namespace {

// Turns divbench-summary's arguments into a SummaryRequest, or ends the run early with the help,
// the version or a refusal. One table gives each long option a code, and a getopt_long loop
// switches on that code, checks the option's value and stores it. Rules that span several options,
// or that concern the FILEs, wait until the loop has ended, so the order of the options does not
// matter to them. The first fault found returns at once, which leaves the request partly filled.
constexpr const char* help_text =
    "usage: divbench-summary [OPTION]... [FILE]...\n"
    "       divbench-summary --compare [OPTION]... FILE FILE...\n"
    "Summarise divbench reports, lines LABEL<TAB>COUNT, from each FILE, or from\n"
    "standard input when there is none or a FILE is '-': per label the runs, min,\n"
    "median, max, spread, interquartile range, far outliers and ticks per division,\n"
    "in the order first seen, and the Double/float ratio of the runs (a float line\n"
    "followed by a Double line) with its 95% interval and a sign test. Lines that\n"
    "begin with '#' are comments; '# key: value' ones are the file's metadata.\n"
    "Warnings (drift over the runs, far outliers, runs left out) go to stderr.\n"
    "\n"
    "  --compare        summarise each FILE on its own and compare every later\n"
    "                   FILE's counts with the first's, per label: ratio, 95%\n"
    "                   interval, p and verdict (default: all input in one summary)\n"
    "  --paired         with --compare, pair run k of each FILE with run k of the\n"
    "                   first (default: when the files carry one run-id)\n"
    "  --unpaired       with --compare, compare the runs as independent samples\n"
    "  --test=TEST      for runs paired by round: flips, the flip test of the\n"
    "                   windows' fastest runs where divbench-run's recorded order\n"
    "                   allows it, else sign; or sign, the sign test on the\n"
    "                   rounds' ratios throughout (default: flips)\n"
    "  --threshold=PCT  call a difference slower or faster only beyond PCT percent\n"
    "                   of 1, a decimal from 0 up to 100 (default: 1)\n"
    "  --cycles-per-tick=R  add cycles per division, ticks per division times R, a\n"
    "                   decimal above 0 as divbench-clock prints it (default: the\n"
    "                   median of the files' round figures, or none)\n"
    "  --format=FORMAT  table, json or html, a page with plots (default: table)\n"
    "  --histogram      ten equal-width bins per label, far outliers apart\n"
    "                   (default: off)\n"
    "  --wide           one line a table row and a sentence, however long\n"
    "                   (default: the text fits 100 columns)\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "  --               end of options: every later argument is a FILE\n"
    "\n"
    "Exit status: 0 on success; 1 when a FILE cannot be read or the output cannot be\n"
    "written; 2 for a malformed line, input without report lines or a usage error.\n"
    "A line may be 65536 bytes long at most. Full documentation: man divbench-summary\n";

// Long options' codes lie beyond every character, so that getopt_long's optopt tells a short
// option's fault (its character) from a long one's.
namespace code {
enum : int {
  // Must stay the lowest code and above every character: the parser's default case takes an optopt
  // below it for a short option.
  compare = 256,
  cycles,
  format,
  histogram,
  help,
  version,
  threshold,
  paired,
  unpaired,
  test,
  wide
};
}  // namespace code
// The null flag in each entry makes getopt_long return the entry's code. The all-zero entry ends
// the table, so new options go before it. Unambiguous prefixes work too: --cy is taken for
// --cycles-per-tick, while --h fits both --help and --histogram and is refused.
constexpr option long_options[] = {{"compare", no_argument, nullptr, code::compare},
                                   {"cycles-per-tick", required_argument, nullptr, code::cycles},
                                   {"format", required_argument, nullptr, code::format},
                                   {"histogram", no_argument, nullptr, code::histogram},
                                   {"help", no_argument, nullptr, code::help},
                                   {"paired", no_argument, nullptr, code::paired},
                                   {"test", required_argument, nullptr, code::test},
                                   {"threshold", required_argument, nullptr, code::threshold},
                                   {"unpaired", no_argument, nullptr, code::unpaired},
                                   {"version", no_argument, nullptr, code::version},
                                   {"wide", no_argument, nullptr, code::wide},
                                   {nullptr, 0, nullptr, 0}};

// Hands back an exit status, so that a refusal in the parser is a single return statement.
int usage_error(const std::string& message) {
  return common::usage_error("divbench-summary", message);
}

}  // namespace

// Reads through getopt's global state, so a second call in one process would start from where the
// first left optind, unless it is reset.
int parse_summary_command_line(int argc, char** argv, SummaryRequest& request) {
  Options& options = request.options;
  Format& format = request.format;
  // Tells a pairing that was asked for from the default one, which options.pairing alone cannot
  // show.
  bool pairing_asked = false;
  opterr = 0;  // its messages name argv[0]; these name the program as every other does
  // GNU getopt_long moves the FILEs behind the options as it scans, so an option may follow a
  // FILE; -1 means that no options are left.
  for (int option; (option = getopt_long(argc, argv, "h", long_options, nullptr)) != -1;) {
    switch (option) {
      case code::compare:
        options.compare = true;
        break;
      case code::wide:
        options.wide = true;
        break;
      case code::histogram:
        options.histogram = true;
        break;
      case code::paired:
      case code::unpaired: {
        const Pairing asked = option == code::paired ? Pairing::paired : Pairing::unpaired;
        // Repeating the same choice is harmless; only a change of it is refused, so --paired
        // --paired passes and --paired --unpaired does not.
        if (pairing_asked && options.pairing != asked)
          return usage_error("--paired and --unpaired exclude each other");
        options.pairing = asked;
        pairing_asked = true;
        break;
      }
      case code::test: {
        const auto test = paired_test_named(optarg);
        if (!test) return usage_error("invalid test '" + std::string(optarg) + "'; use flips or sign");
        options.test = *test;
        break;
      }
      case code::threshold: {
        const auto percent = decimal(optarg, 0, false, 100);
        // The upper limit is itself refused here: 99.9 passes, 100 does not.
        if (!percent || *percent == 100)
          return usage_error("invalid threshold '" + std::string(optarg) +
                             "'; use a percentage from 0 up to 100, such as 1 or 0.5");
        // Kept as a fraction of 1, so an argument of 0.5 is stored as 0.005.
        options.threshold = *percent / 100;
        break;
      }
      case code::cycles:
        // Stored before it is checked: an empty result means a refused argument, and the return
        // below then ends the parse.
        options.cycles_per_tick = decimal(optarg, 0, true, most_cycles_per_tick);
        if (!options.cycles_per_tick)
          return usage_error("invalid cycles per tick '" + std::string(optarg) +
                             "'; use a decimal number above 0, such as 1.1732, small enough that"
                             " cycles per division stay finite");
        break;
      case code::format: {
        // A view makes the comparisons below go by the text; comparing the char pointers would
        // not.
        const std::string_view name = optarg;
        if (name != "table" && name != "json" && name != "html")
          return usage_error("invalid format '" + std::string(optarg) +
                             "'; use table, json or html");
        // Only the three names get this far, so whatever is neither json nor html is table. A new
        // format needs a change both here and in the check above.
        format = name == "json" ? Format::json : name == "html" ? Format::html : Format::table;
        break;
      }
      case 'h':
      // Acts as soon as it is met: a faulty option before --help is still refused, but one after
      // it is never read.
      case code::help:
        std::fputs(help_text, stdout);
        return finish("divbench-summary", "help");
      case code::version:
        std::fputs(common::version_text("divbench-summary").c_str(), stdout);
        return finish("divbench-summary", "version");
      default:  // a short option's fault names its character; a long one's, its argument
        // For -x optopt holds 'x', 120, and the character is named. An unknown long option leaves
        // 0, and a known one with a missing or unwanted argument leaves its code, 256 or more;
        // both go on to the next return.
        if (optopt > 0 && optopt < code::compare)
          return usage_error("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        // getopt_long has already stepped past the faulty long option, so it stands just before
        // optind.
        return usage_error(refused(argv[optind - 1], long_options));
    }
  }
  std::vector<std::string>& files = request.files;
  // After the scan everything from optind on is a FILE, including whatever followed "--".
  files.assign(argv + optind, argv + argc);
  bool stdin_named = false;
  for (const std::string& file : files) {
    if (file.empty())
      return usage_error("an empty FILE name; name a file, or '-' for standard input");
    // The exchange runs only for "-": the first one yields false and sets the flag, the second
    // yields true and is refused.
    if (file == "-" && std::exchange(stdin_named, true))
      return usage_error("standard input ('-') is named twice; it can be read only once");
  }
  // Has to come before standard input is filled in below, so that the count covers only FILEs the
  // user named; one of them may be "-".
  if (options.compare && files.size() < 2) return usage_error("--compare needs two FILEs or more");
  // Checked after the loop because --compare may come later on the command line than --paired.
  if (pairing_asked && !options.compare)
    return usage_error(std::string(options.pairing == Pairing::paired ? "--paired" : "--unpaired") +
                       " needs --compare");
  // From here on the list is never empty, so reading standard input by default needs no case of
  // its own.
  if (files.empty()) files.emplace_back("-");
  // No exit status is negative, so the caller can tell this from 0, which ends the program after
  // the help.
  return -1;
}

}  // namespace summary
