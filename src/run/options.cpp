// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "summary/choices.h"
#include "summary/command_line.h"
#include "common/about.h"
#include "launch/process.h"
#include "run/record.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

// Turns the command line into a Request in two steps. parse_command_line reads the options with
// getopt_long, checks each value as it comes, and checks how the options combine once all are
// known. resolve_request, which needs the paths and names that the first step left, fills in the
// default program, the missing names and the clock, and checks that the programs can be run. Both
// return -1 to go on or an exit status, and a refusal goes out through usage_error. The help text
// repeats defaults and limits that the code holds, so the two change together.
constexpr const char* help_text =
    "usage: divbench-run [OPTION]... [PROGRAM]...\n"
    "Run each PROGRAM, a divbench executable (default: the divbench beside this\n"
    "program), in interleaved rounds, each round every PROGRAM once in a shuffled\n"
    "order, pinned to one CPU, with divbench-clock once a round; write one file of\n"
    "runs per PROGRAM, NAME.txt, with the machine's state and the build's identity;\n"
    "then print the verdict of divbench-summary --compare on them, paired by round,\n"
    "and the warnings.\n"
    "\n"
    "  --name=NAME      name the next PROGRAM (default: the shortest end of its\n"
    "                   path that tells it from the others)\n"
    "  --runs=N         rounds to keep (default: 300)\n"
    "  --warmup=W       rounds to run first and throw away (default: 2)\n"
    "  --precision=P    round on until every 95% interval is within +-P of its\n"
    "                   ratio, such as 0.01, instead of a fixed number of rounds\n"
    "  --max-time=T     stop after the round that passes T seconds, or 90s, 10m,\n"
    "                   1h; alone it runs rounds until then, with --runs or\n"
    "                   --precision whichever comes first\n"
    "  --max-runs=N     the most rounds --precision or --max-time may take\n"
    "                   (default: 1000 with --precision, else 1000000)\n"
    "  --seed=S         the seed of the rounds' orders (default: drawn, recorded);\n"
    "                   with --sessions, each later session's is derived from it\n"
    "  --sessions=K     run K sessions one after another, each with its own warm-up,\n"
    "                   seed and run-id, all in the same files (default: 1)\n"
    "  --pause=T        the time from the end of one session to the start of the\n"
    "                   next, in seconds, or 90s, 10m, 1h (default: 20)\n"
    "  --cpu=K          pin every run to CPU K (default: the last one allowed)\n"
    "  --no-clock       do not run divbench-clock\n"
    "  --costs          keep divbench-costs's whole table in DIR/costs.txt (default:\n"
    "                   the throughput of the division the passes run alone)\n"
    "  --no-costs       do not run divbench-costs\n"
    "  --timeout=T      seconds a run may take before it is killed, or 90s, 10m,\n"
    "                   1h (default: 60)\n"
    "  -o, --output=DIR the directory of the files, new or without them (default:\n"
    "                   a new divbench-runs-YYYYMMDD-HHMMSS)\n"
    "  --format=FORMAT  table, json or html, as divbench-summary (default: table)\n"
    "  --threshold=PCT  the noise threshold of the verdict, a percentage, as\n"
    "                   divbench-summary takes it (default: 1)\n"
    "  --test=TEST      the verdict's test of rounds, as divbench-summary takes it:\n"
    "                   flips or sign (default: flips)\n"
    "  --wide           one line a table row and a sentence, however long (default:\n"
    "                   the text fits 100 columns)\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "\n"
    "Exit status: 0 on success; 1 when a run fails or a file cannot be written; 2 for\n"
    "a usage error; 130 after SIGINT, 143 after SIGTERM, with the verdict on every\n"
    "whole round. Full documentation: man divbench-run\n";

namespace code {
// getopt_long returns these for long options and plain characters for -h and -o. Starting at 256,
// above every character, keeps the two apart. `name` must stay the first: the default case of
// parse_command_line takes an optopt below it for a short option.
enum : int {
  name = 256,
  runs,
  warmup,
  precision,
  max_time,
  max_runs,
  seed,
  cpu,
  no_clock,
  costs,
  no_costs,
  timeout,
  output,
  format,
  threshold,
  test,
  wide,
  sessions,
  pause,
  help,
  version
};
}  // namespace code

// With a null flag, getopt_long returns the code in the last field. The entry of zeros ends the
// table, and new options go before it.
constexpr option long_options[] = {{"name", required_argument, nullptr, code::name},
                                   {"runs", required_argument, nullptr, code::runs},
                                   {"warmup", required_argument, nullptr, code::warmup},
                                   {"precision", required_argument, nullptr, code::precision},
                                   {"max-time", required_argument, nullptr, code::max_time},
                                   {"max-runs", required_argument, nullptr, code::max_runs},
                                   {"seed", required_argument, nullptr, code::seed},
                                   {"cpu", required_argument, nullptr, code::cpu},
                                   {"no-clock", no_argument, nullptr, code::no_clock},
                                   {"costs", no_argument, nullptr, code::costs},
                                   {"no-costs", no_argument, nullptr, code::no_costs},
                                   {"timeout", required_argument, nullptr, code::timeout},
                                   {"output", required_argument, nullptr, code::output},
                                   {"format", required_argument, nullptr, code::format},
                                   {"threshold", required_argument, nullptr, code::threshold},
                                   {"wide", no_argument, nullptr, code::wide},
                                   {"test", required_argument, nullptr, code::test},
                                   {"sessions", required_argument, nullptr, code::sessions},
                                   {"pause", required_argument, nullptr, code::pause},
                                   {"help", no_argument, nullptr, code::help},
                                   {"version", no_argument, nullptr, code::version},
                                   {nullptr, 0, nullptr, 0}};

// The bound of --runs, --warmup and --max-runs. It fits an int, so the cast that stores them loses
// nothing. The error message and the default cap for --max-time write the same number out.
constexpr long long most_rounds = 1'000'000;

// A whole number from `low` to `high`, in decimal digits alone.
std::optional<long long> whole(std::string_view text, long long low, long long high) {
  // Eighteen digits stay below 10^18, which a long long holds, so strtoll cannot overflow. Leading
  // zeros count among the eighteen. The test for digits also refuses signs and spaces, which
  // strtoll would take.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
  return value >= low && value <= high ? std::optional(value) : std::nullopt;
}

// Seconds, a decimal with an optional unit, s, m or h ("90", "1.5", "90s", "10m", "1h"),
// above 0 (or from 0, when not `above`) and at most `most`; none otherwise.
std::optional<double> seconds(std::string_view text, double most, bool above = true) {
  double unit = 1;
  // The test for empty text comes first, as back() needs a character. A text of the unit alone,
  // "s", becomes empty here and is left for decimal to judge.
  if (!text.empty() && std::strchr("smh", text.back())) {
    unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
    text.remove_suffix(1);
  }
  // The limit is turned into the unit given: with `most` at 86400, "24h" is held against 86400 /
  // 3600 = 24 and passes, while "25h" does not. "1.5m" then gives 1.5 * 60 = 90.
  const auto value = decimal(text, 0, above, most / unit);
  return value ? std::optional(*value * unit) : std::nullopt;
}

// A name that is a file's name on every system: no separator, control or reserved character.
bool good_name(const std::string& name) {
  // "." and ".." hold no forbidden character but name directories, so they are refused apart. The
  // length is counted in bytes, before ".txt" is added.
  return !name.empty() && name != "." && name != ".." && name.size() <= 100 &&
         std::none_of(name.begin(), name.end(), [](char c) {
           // Without the cast, the bytes of UTF-8 letters, 0x80 and above, would be negative where
           // char is signed and be refused as control characters. The NUL is caught here too,
           // before strchr, which would match it.
           return static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c);
         });
}

// Names that the verdict's files take in DIR, which no PROGRAM's file may take.
bool reserved(std::string name) {
  // Compared in lower case, since on a file system that ignores case Summary.txt and summary.txt
  // are one file. The cast is needed because tolower is undefined for negative values other than
  // EOF.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "summary";
}

}  // namespace

int usage_error(const std::string& message) {
  return common::usage_error("divbench-run", message);
}

// Stores each value as its option is met, so a repeated option's last value counts; names add up
// instead, and --costs and --no-costs are checked against each other. The first error returns at
// once and leaves the request partly filled, so the caller must not use it then.
int parse_command_line(int argc, char** argv, Request& request) {
  Plan& plan = request.plan;
  // Held apart from the plan until the loop is over, because it becomes plan.runs only when the
  // number of rounds is not fixed.
  int max_runs = 0;
  // The numbers alone cannot tell a value given from a default, so these record what was asked for
  // the checks after the loop.
  bool runs_given = false, max_runs_given = false;
  opterr = 0;  // its messages name argv[0]; these name the program as every other does
  for (int option; (option = getopt_long(argc, argv, "ho:", long_options, nullptr)) != -1;) {
    // optarg is null for an option that takes no value.
    const std::string value = optarg ? optarg : "";
    switch (option) {
      case code::name:
        if (!good_name(value))
          return usage_error("invalid name '" + value +
                             "'; a name is a file's name, without '/'"
                             " or control characters");
        // Names pair with PROGRAMs by order, wherever they stand among the arguments;
        // resolve_request checks that there are as many of one as of the other.
        request.names.push_back(value);
        break;
      case code::runs:
      case code::warmup:
      case code::max_runs: {
        // No warm-up at all is allowed, but a run keeps at least one round.
        const auto n = whole(value, option == code::warmup ? 0 : 1, most_rounds);
        if (!n)
          return usage_error("invalid " +
                             std::string(option == code::runs     ? "--runs"
                                         : option == code::warmup ? "--warmup"
                                                                  : "--max-runs") +
                             " '" + value + "'; use a whole number from " +
                             (option == code::warmup ? "0" : "1") + " to 1000000");
        (option == code::runs     ? plan.runs
         : option == code::warmup ? plan.warmup
                                  : max_runs) = static_cast<int>(*n);
        runs_given = runs_given || option == code::runs;
        max_runs_given = max_runs_given || option == code::max_runs;
        break;
      }
      case code::precision: {
        // Zero is refused, so that a precision of 0 in the plan can mean that none was asked for,
        // as the checks after the loop take it.
        const auto p = decimal(value, 0, true, 1);
        if (!p)
          return usage_error("invalid precision '" + value +
                             "'; use a decimal above 0 and at most 1, such as 0.01");
        plan.precision = *p;
        break;
      }
      case code::seed: {
        // The largest number of eighteen digits, the longest text that `whole` accepts.
        const auto s = whole(value, 0, 999'999'999'999'999'999);
        if (!s)
          return usage_error("invalid seed '" + value +
                             "'; use a whole number from 0 to 999999999999999999");
        request.seed = static_cast<std::uint64_t>(*s);
        break;
      }
      case code::cpu: {
        // Only the number's form is checked here; main checks it against the processors this
        // process may use.
        const auto k = whole(value, 0, 4095);
        if (!k)
          return usage_error("invalid CPU '" + value + "'; use a CPU's number, from 0 to 4095");
        request.cpu = static_cast<int>(*k);
        break;
      }
      case code::no_clock:
        request.clock = false;
        break;
      case code::costs:
      case code::no_costs: {
        const auto asked = option == code::costs ? Request::Costs::table : Request::Costs::none;
        // `divider` is the state before either option, so giving the same one twice passes and
        // only the two together are refused.
        if (request.costs != Request::Costs::divider && request.costs != asked)
          return usage_error("--costs and --no-costs exclude each other");
        request.costs = asked;
        break;
      }
      case code::timeout:
      case code::max_time: {
        const bool timeout = option == code::timeout;
        // A timeout may be up to a day, and --max-time up to 30 * 86400 = 2592000 seconds, the 720
        // hours of the message.
        const auto t = seconds(value, timeout ? 86400 : 30 * 86400);
        if (!t)
          return usage_error(std::string(timeout ? "invalid timeout '" : "invalid --max-time '") +
                             value + "'; use seconds above 0 and at most " +
                             (timeout ? "86400 (24h)" : "2592000 (720h)") +
                             ", such as 60, 1.5, 90s, 10m or 1h");
        (timeout ? plan.timeout : plan.max_time) = *t;
        break;
      }
      case 'o':
      case code::output:
        if (value.empty()) return usage_error("an empty DIR; name a directory");
        request.directory = value;
        break;
      case code::format:
        if (value != "table" && value != "json" && value != "html")
          return usage_error("invalid format '" + value + "'; use table, json or html");
        request.format = value;
        break;
      case code::threshold: {
        // Zero is a valid threshold but is below what this call of decimal takes, so the text "0"
        // is settled first. The call's upper limit is 100 itself, which the next test refuses.
        const auto t = value == "0" ? std::optional(0.0) : decimal(value, 0, true, 100);
        if (!t || *t >= 100)
          return usage_error("invalid threshold '" + value +
                             "'; use a percentage from 0 and below 100, such as 1 or 0.5");
        // The plan holds a fraction: 1 becomes 0.01.
        plan.threshold = *t / 100;
        break;
      }
      case code::test: {
        const std::optional<PairedTest> test = paired_test_named(value);
        if (!test) return usage_error("invalid test '" + value + "'; use flips or sign");
        request.plan.test = *test;
        break;
      }
      case code::wide:
        request.wide = true;
        break;
      case code::sessions: {
        const auto k = whole(value, 1, 10000);
        if (!k)
          return usage_error("invalid --sessions '" + value +
                             "'; use a whole number from 1 to 10000");
        request.sessions = static_cast<int>(*k);
        break;
      }
      case code::pause: {
        // The last argument lets 0 through, for sessions with no pause between them.
        const auto t = seconds(value, 86400, false);
        if (!t)
          return usage_error("invalid --pause '" + value +
                             "'; use seconds from 0 to 86400 (24h), such as 20, 0.5, 90s, 10m"
                             " or 1h");
        request.pause = *t;
        break;
      }
      case 'h':
      case code::help:
        std::fputs(help_text, stdout);
        // Ends the parse here: later options are not read, and the checks on how options combine
        // are not reached.
        return finish("divbench-run", "help");
      case code::version:
        std::fputs(common::version_text("divbench-run").c_str(), stdout);
        return finish("divbench-run", "version");
      default:
        // For an unknown short option, or -o with no value, optopt is the character. For a long
        // option it is 0 when unknown, or its code, 256 or more, when only its value is wrong;
        // those go on to `refused` with the argument just read.
        if (optopt > 0 && optopt < code::name)
          return usage_error(optopt == 'o' ? "option '-o' needs a value"
                                           : "unknown option '-" +
                                                 std::string(1, static_cast<char>(optopt)) + "'");
        return usage_error(refused(argv[optind - 1], long_options));
    }
  }
  if (plan.precision > 0 && runs_given)
    return usage_error("--precision and --runs exclude each other; --max-runs bounds --precision");
  if (max_runs_given && runs_given)
    return usage_error(
        "--max-runs and --runs exclude each other; --max-runs bounds --precision"
        " or --max-time");
  // Alone, --max-runs would leave the plan fixed, and the step below would then drop its number
  // unused.
  if (max_runs_given && plan.precision == 0 && plan.max_time == 0)
    return usage_error(
        "--max-runs bounds --precision or --max-time; give one of them too, or"
        " --runs alone");
  if (plan.precision > 0 && request.sessions > 1)
    return usage_error(
        "--precision and --sessions exclude each other; give each session --runs or"
        " --max-time");
  // Fixed when --runs is given, even beside --max-time, or when nothing else says when to stop;
  // plan.runs then keeps its value or its default.
  plan.fixed = runs_given || (plan.precision == 0 && plan.max_time == 0);
  // Otherwise plan.runs becomes a cap: --precision=0.01 alone gives 1000, --max-time=10m alone
  // 1000000, and either with --max-runs=50 gives 50.
  if (!plan.fixed) plan.runs = max_runs_given ? max_runs : plan.precision > 0 ? 1000 : 1'000'000;

  // By default getopt_long moves the arguments that are no options to the end, so PROGRAMs may
  // stand between options and still be found from optind on.
  request.paths.assign(argv + optind, argv + argc);
  return -1;
}

// The programs to run, their names and the clock, as the request and the runner's place say.
int resolve_request(Request& request, const std::string& self) {
  // Filled in before the names are counted, so that a single --name can name the default program.
  if (request.paths.empty()) request.paths.push_back(beside(self, "divbench"));
  if (!request.names.empty() && request.names.size() != request.paths.size())
    return usage_error("--name given " + std::to_string(request.names.size()) + " times for " +
                       std::to_string(request.paths.size()) + " PROGRAM" +
                       (request.paths.size() == 1 ? "" : "s") + "; name every PROGRAM or none");
  // Checked before main makes the directory or any file, so a wrong path leaves nothing to remove.
  for (const std::string& path : request.paths)
    if (const std::string why = not_runnable(path); !why.empty())
      return usage_error("cannot run PROGRAM '" + path + "': " + why);
  // Comes after the count, which must see only the names the user gave; the checks below then hold
  // for given and derived names alike.
  if (request.names.empty()) request.names = names_of(request.paths);
  for (const std::string& name : request.names) {
    // Each name becomes the file NAME.txt, so two equal names would ask for the same file.
    if (std::count(request.names.begin(), request.names.end(), name) > 1)
      return usage_error("the name '" + name + "' is given to two PROGRAMs");
    if (reserved(name))
      return usage_error("the name '" + name +
                         "' is kept for the verdict's file in DIR (summary.txt, summary.json or"
                         " summary.html); give the PROGRAM another with --name");
  }
  if (request.clock) {
    // Set only when the clock is wanted; with --no-clock this function leaves plan.clock as it
    // was.
    request.plan.clock = beside(self, "divbench-clock");
    if (!not_runnable(request.plan.clock).empty())
      return usage_error("no divbench-clock beside divbench-run (" + request.plan.clock +
                         "); install it there, or give --no-clock");
  }
  return -1;
}

}  // namespace run
