// SPDX-License-Identifier: MIT
// divbench-costs: what each division form costs on this processor, in core cycles, and where
// divbench's two passes stand beside the divider. Pinned to one CPU, it times every kernel
// with divbench's readings, turns ticks into cycles with divbench-clock's chain of additions
// run between the kernels, then runs divbench as divbench-run does and sets each pass's cycles
// per division beside the division's throughput.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/about.h"
#include "costs/doubt.h"
#include "costs/kernels.h"
#include "costs/measure.h"
#include "costs/model.h"
#include "costs/output.h"
#include "launch/judge.h"
#include "launch/process.h"
#include "machine/machine.h"
#include "report.h"

using namespace costs;
using namespace launch;
using namespace machine;

namespace {

constexpr const char* help_text =
    "usage: divbench-costs [OPTION]...\n"
    "Print what each division form of this processor costs in core cycles: its\n"
    "latency (one dependent chain) and reciprocal throughput (eight independent\n"
    "chains), per element, and against a multiplication; then the cycles per\n"
    "division of divbench's two passes beside the divider's throughput.\n"
    "\n"
    "  --cpu=K           run pinned to CPU K (default: the last CPU allowed, as\n"
    "                    divbench-run chooses)\n"
    "  --format=FORMAT   table (default) or json\n"
    "  --json=FILE       also write the JSON document to FILE\n"
    "  --wide            the table's sentences a line each, however long (default:\n"
    "                    they fit 100 columns)\n"
    "  --divbench=PATH   the divbench whose passes to measure (default: the one\n"
    "                    beside this program)\n"
    "  --divider         measure only the division the passes run (with\n"
    "                    --no-passes, what divbench-run asks once a session)\n"
    "  --no-passes       leave the passes out\n"
    "  --model           add llvm-mca's latency and throughput of the same kernels\n"
    "  --model-cpu=NAME  the processor llvm-mca models (default: native)\n"
    "  --patience=SECONDS  while the multiplications show the core's other thread\n"
    "                    busy, measure again every 0.5 s for up to SECONDS\n"
    "                    (default: 10; 0 for none)\n"
    "  --llvm-mca=PATH   the llvm-mca to run (default: the newest of llvm-mca and\n"
    "                    llvm-mca-N on PATH)\n"
    "  -h, --help        print this help and exit\n"
    "  --version         print the version and the licence and exit\n"
    "\n"
    "Exit status: 0 when the table was written; 1 when it could not be measured or\n"
    "written, or a divbench named by --divbench could not run; 2 for a usage error;\n"
    "128 + the signal when SIGINT or SIGTERM stopped it, its divbench with it.\n"
    "Full documentation: man divbench-costs\n";

struct Request {
  int cpu = -1;
  bool json = false, model = false, named_divbench = false, divider_only = false, passes = true;
  bool wide = false;  // the table's prose a line a sentence, not fitted to 100 columns
  std::string divbench, model_cpu = "native", json_file, llvm_mca;
  double patience = 10;  // seconds
};

enum Option {
  cpu = 1,
  format,
  divbench,
  model,
  model_cpu,
  help,
  version,
  divider,
  no_passes,
  json_file,
  llvm_mca,
  patience,
  wide
};

int usage_error(const std::string& message) {
  return common::usage_error("divbench-costs", message);
}

// -1 to go on, or the exit status.
int parse(int argc, char** argv, Request& request) {
  static constexpr option options[] = {{"cpu", required_argument, nullptr, cpu},
                                       {"format", required_argument, nullptr, format},
                                       {"json", required_argument, nullptr, json_file},
                                       {"llvm-mca", required_argument, nullptr, llvm_mca},
                                       {"divbench", required_argument, nullptr, divbench},
                                       {"model", no_argument, nullptr, model},
                                       {"divider", no_argument, nullptr, divider},
                                       {"no-passes", no_argument, nullptr, no_passes},
                                       {"model-cpu", required_argument, nullptr, model_cpu},
                                       {"patience", required_argument, nullptr, patience},
                                       {"help", no_argument, nullptr, help},
                                       {"version", no_argument, nullptr, version},
                                       {"wide", no_argument, nullptr, wide},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;  // its messages name argv[0]; these name the program
  for (int option; (option = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
    const std::string value = optarg ? optarg : "";
    switch (option) {
      case 'h':
      case help:
        std::fputs(help_text, stdout);
        return finish_report(stdout, "divbench-costs", "the help");
      case version:
        std::fputs(common::version_text("divbench-costs").c_str(), stdout);
        return finish_report(stdout, "divbench-costs", "the version");
      case cpu: {
        char* end = nullptr;
        errno = 0;
        const long k = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || k < 0 || k > 4095 ||
            value.find_first_not_of("0123456789") != std::string::npos)
          return usage_error("invalid CPU '" + value + "'; use a CPU's number, from 0 to 4095");
        request.cpu = static_cast<int>(k);
        break;
      }
      case patience: {
        char* end = nullptr;
        errno = 0;
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end || errno || !(seconds >= 0 && seconds <= 3600) ||
            value.find_first_not_of("0123456789.") != std::string::npos)
          return usage_error("--patience takes seconds from 0 to 3600; not '" + value + "'");
        request.patience = seconds;
        break;
      }
      case format:
        if (value != "table" && value != "json")
          return usage_error("--format is table or json; not '" + value + "'");
        request.json = value == "json";
        break;
      case llvm_mca:
        if (value.empty()) return usage_error("--llvm-mca takes a path");
        request.llvm_mca = value, request.model = true;
        break;
      case json_file:
        if (value.empty()) return usage_error("--json takes a path");
        request.json_file = value;
        break;
      case divbench:
        if (value.empty()) return usage_error("--divbench takes a path");
        request.divbench = value, request.named_divbench = true;
        break;
      case model:
        request.model = true;
        break;
      case divider:
        request.divider_only = true;
        break;
      case no_passes:
        request.passes = false;
        break;
      case wide:
        request.wide = true;
        break;
      case model_cpu:
        if (value.empty() ||
            value.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
                std::string::npos)
          return usage_error("--model-cpu takes a processor's name, such as znver4; not '" + value +
                             "'");
        request.model_cpu = value, request.model = true;
        break;
      default: {
        // A value given to an option that takes none: getopt_long says '?' (glibc) or ':'
        // (MinGW's), and names the option in optopt either way.
        const std::string given = argv[optind - 1];
        if (optopt == model || optopt == help || optopt == version || optopt == divider ||
            optopt == no_passes || optopt == wide)
          return usage_error("option '" + given.substr(0, given.find('=')) + "' takes no value");
        if (option == ':') return usage_error("option '" + given + "' needs a value");
        if (optopt == 0) return usage_error("unknown option '" + given + "'");
        return usage_error("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
      }
    }
  }
  if (optind < argc) return usage_error("no operands, but '" + std::string(argv[optind]) + "'");
  return -1;
}

// What the program is doing, on one line of standard error that each step writes over, when
// that is a terminal; nothing otherwise, and nothing of it is left when the table comes.
bool show_progress = false;
void progress(const char* what, std::size_t done, std::size_t total) {
  if (!show_progress) return;
  std::fprintf(stderr, "\rdivbench-costs: %s %zu of %zu\033[K", what, done, total);
  std::fflush(stderr);
}
void progress_done() {
  if (show_progress) std::fputs("\r\033[K", stderr);
}
void kernels_progress(int repetition, int repetitions) {
  progress("measuring the kernels: repetition", static_cast<std::size_t>(repetition),
           static_cast<std::size_t>(repetitions));
}
void model_progress(std::size_t done, std::size_t total) {
  progress("llvm-mca's model: forms", done, total);
}

// The machine's counters now, for the doubt of what is measured between two readings.
Reading read_machine(int cpu) {
  Reading now;
#ifndef _WIN32
  now.times = processor_times("/", cpu);
  now.run_delay = run_delay_seconds("/");
#else
  (void)cpu;
#endif
  now.own = own_cpu_seconds() + children_cpu_seconds();
  now.wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return now;
}

// Why the passes get no verdict: the hypervisor or other work took the pinned CPU's time while
// the divider and the passes were measured, from the reading before the kernels to now; ""
// when neither.
std::string doubt_since(int cpu, const Reading& before) {
#ifdef _WIN32
  (void)cpu, (void)before;
  return "";
#else
  return doubt_between(cpu, before, read_machine(cpu), static_cast<double>(sysconf(_SC_CLK_TCK)));
#endif
}

// The passes' division on the passes' operands, `times` runs of one grid each: their ticks.
void time_grid(std::vector<double>& ticks, int times) {
  for (int i = 0; i < times; ++i)
    ticks.push_back(static_cast<double>(static_cast<std::int64_t>(passes_operands(grid_size))));
}

// Seven runs of divbench: the median ticks of each pass, set beside the divider on the passes'
// own operands, timed three times before each run and after the last, with no verdict where
// what ran beside the kernels and the passes, since `before`, says why not. "" or what went
// wrong.
std::string measure_passes(const std::string& path, const Costs& costs, Report& report,
                           const Reading& before) {
  constexpr int runs = 7;
  constexpr double timeout = 60;
  std::vector<double> ticks[2], grid;
  for (int run = 0; run < runs; ++run) {
    time_grid(grid, 3);
    progress("running divbench's passes: run", static_cast<std::size_t>(run + 1),
             static_cast<std::size_t>(runs));
    std::int64_t counts[2];
    const std::string why = judge(run_program(path, timeout, {}, true), timeout, counts);
    if (!why.empty()) return path + " " + why;
    for (int pass = 0; pass < 2; ++pass)
      if (counts[pass] > 0) ticks[pass].push_back(static_cast<double>(counts[pass]));
  }
  time_grid(grid, 3);
  if (ticks[0].empty() || ticks[1].empty())
    return path + " measured nothing: every count was 0 or below";
  const std::string doubt = doubt_since(report.cpu, before);
  const auto divider = std::find_if(costs.rows.begin(), costs.rows.end(),
                                    [&](const Row& row) { return row.form == report.divider; });
  // The passes' median run against the divider's median run on their operands, in cycles by
  // the same clock: like against like; the fixed operands' figure beside it.
  report.grid = per_division(grid, costs.cycles_per_tick.value);
  for (const char* label : {"float", "Double"}) {
    Pass pass = pass_beside(label, ticks[report.passes.size()], costs.cycles_per_tick.value,
                            report.grid.value, doubt);
    pass.fixed = divider == costs.rows.end() ? 0 : divider->throughput.median;
    report.passes.push_back(pass);
  }
  return "";
}

// Why an output file cannot be written, known before anything is measured: its path names a
// directory, or a directory that does not exist; "" when neither.
std::string unwritable(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::strerror(EISDIR);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && !std::filesystem::is_directory(parent, error))
    return std::strerror(ENOENT);
  return "";
}

// A signal stopped the measurement, and its divbench with it: nothing is written.
int stopped() {
  progress_done();
  std::fputs("divbench-costs: stopped by a signal; nothing is written\n", stderr);
  return 128 + stop_requested();
}

// The JSON document in a file of its own too, for a program that reads the table so; "" or what
// failed.
std::string write_json_file(const std::string& path, const Report& report) {
  // Binary mode keeps Windows from turning each newline into two characters.
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return std::strerror(errno);
  write_json(out, report);
  // The error flag has to be read before fclose, which ends the stream. The fclose stands first in
  // the condition below so that it runs even after a failed write, and its own failure, such as a
  // last flush to a full disk, counts too.
  const bool failed = std::ferror(out);
  return std::fclose(out) != 0 || failed ? std::strerror(errno) : "";
}

}  // namespace

namespace {

// The kernels measured, waiting out the core's other thread up to the patience asked: -1 to go
// on, or the exit status.
int measure_kernels(const Request& request, Report& report, Reading& before,
                    std::vector<Form>& forms) {
  // The model's tool and processor, checked before anything is measured.
  if (request.model) {
    report.model.emplace();
    if (const std::string wrong = find_model(request.llvm_mca, request.model_cpu, *report.model);
        !wrong.empty())
      return usage_error(wrong);
    if (!request.llvm_mca.empty() && report.model->tool.empty()) {
      std::fprintf(stderr, "divbench-costs: cannot run %s\n", report.model->why.c_str());
      return 1;
    }
  }
  forms = forms_here();
  if (request.divider_only)
    std::erase_if(forms, [](const Form& form) { return form.name != passes_division(); });
  Settings settings;
  settings.stop = stop_requested;
  settings.progress = kernels_progress;
  report.self_check = self_check_here();
  const auto once = [&] {
    before = read_machine(report.cpu);
    return report.self_check ? measure(forms, addition_chain, settings, report.self_check->latency,
                                       report.self_check->cycles)
                             : measure(forms, addition_chain, settings);
  };
  const auto now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // While the core's other thread is busy, a pause and another measurement, shown on a
  // terminal; a signal ends the wait.
  const auto wait = [&](double seconds, const std::string& busy) {
    const double until = now() + seconds;
    if (show_progress)
      std::fprintf(stderr,
                   "\rdivbench-costs: the core's other thread is busy (%s): measuring"
                   " again\033[K",
                   busy.c_str());
    while (now() < until && !stop_requested())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  Patient patient =
      measure_patiently(once, report.self_check || !forms.empty() ? request.patience : 0, now,
                        [&](double seconds, const std::string& busy) {
                          if (!stop_requested()) wait(seconds, busy);
                        });
  report.costs = std::move(patient.costs);
  report.busy = patient.busy, report.waited = patient.waited;
  report.measurements = patient.measurements, report.patience = request.patience;
  progress_done();
  if (stop_requested()) return stopped();
  if (report.costs.cycles_per_tick.value <= 0) {
    std::fputs("divbench-costs: the counter did not advance\n", stderr);
    return 1;
  }
  report.divider = passes_division();

  return -1;
}

// The passes beside the divider, or why not: -1 to go on, or the exit status; `status` 1 where
// a divbench that was named or found could not be measured.
int measure_the_passes(const Request& request, Report& report, const Reading& before, int& status) {
  const std::string path =
      request.named_divbench ? request.divbench : beside(own_path(), "divbench");
  if (!request.passes) {
    report.passes_note = "The passes are not measured, as asked.";
  } else if (const std::string why = not_runnable(path); !path.empty() && why.empty()) {
    const std::string fault = measure_passes(path, report.costs, report, before);
    progress_done();
    if (stop_requested()) return stopped();
    if (!fault.empty()) {
      report.passes.clear();
      report.passes_note = "The passes are not measured: " + fault + ".";
      std::fprintf(stderr, "divbench-costs: %s\n", fault.c_str());
      status = 1;
    }
  } else {
    report.passes_note = "The passes are not measured: no divbench at " +
                         (path.empty() ? std::string("an unknown place") : path) + " (" + why +
                         "); --divbench=PATH names one.";
    if (request.named_divbench) {
      std::fprintf(stderr, "divbench-costs: cannot run divbench '%s': %s\n", path.c_str(),
                   why.c_str());
      status = 1;
    }
  }
  // Without the passes, the divider on their operands alone, for divbench-run to set its rounds
  // beside.
  if (!(report.grid.value > 0) && !report.costs.rows.empty()) {
    std::vector<double> grid;
    time_grid(grid, 9);
    report.grid = per_division(grid, report.costs.cycles_per_tick.value);
  }
  return -1;
}

// The model, the warnings, the table or JSON, and the JSON's file: the exit status.
int write_report(const Request& request, Report& report, const std::vector<Form>& forms,
                 int status) {
  if (report.model) run_model(forms, *report.model, model_progress);
  progress_done();
  if (report.self_check && !report.reliable())
    std::fprintf(stderr, "divbench-costs: warning: %s\n",
                 self_check_line(report).substr(std::strlen("Self-check: ")).c_str());

  if (request.json)
    write_json(stdout, report);
  else
    write_table(stdout, report, request.wide);
  if (!request.json_file.empty())
    if (const std::string why = write_json_file(request.json_file, report); !why.empty()) {
      std::fprintf(stderr, "divbench-costs: cannot write %s: %s\n", request.json_file.c_str(),
                   why.c_str());
      status = 1;
    }
  const int written = finish_report(stdout, "divbench-costs", "the table");
  return written ? written : status;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (const int status = parse(argc, argv, request); status >= 0) return status;
  if (!request.json_file.empty())
    if (const std::string why = unwritable(request.json_file); !why.empty()) {
      std::fprintf(stderr, "divbench-costs: cannot write %s: %s\n", request.json_file.c_str(),
                   why.c_str());
      return 1;
    }
  show_progress = is_terminal(stderr);

  const std::vector<int> allowed = allowed_cpus();
  if (allowed.empty()) {
    std::fputs("divbench-costs: cannot tell which processors this process may use\n", stderr);
    return 1;
  }
  Report report;
  report.cpu = request.cpu >= 0 ? request.cpu : allowed.back();
  if (std::find(allowed.begin(), allowed.end(), report.cpu) == allowed.end())
    return usage_error("CPU " + std::to_string(report.cpu) + " is not one this process may use");
  if (const std::string why = pin_to_cpu(report.cpu); !why.empty()) {
    std::fprintf(stderr, "divbench-costs: cannot pin to CPU %d: %s\n", report.cpu, why.c_str());
    return 1;
  }

  stop_on_signals();
  // From here, and again as each measurement of the kernels starts: the doubt of the passes'
  // verdict is over the last measurement and the passes, not the waits before it.
  Reading before = read_machine(report.cpu);
  std::vector<Form> forms;
  if (const int status = measure_kernels(request, report, before, forms); status >= 0)
    return status;
  int status = 0;
  if (const int stopped_at = measure_the_passes(request, report, before, status); stopped_at >= 0)
    return stopped_at;
  if (stop_requested()) return stopped();
  return write_report(request, report, forms, status);
}
