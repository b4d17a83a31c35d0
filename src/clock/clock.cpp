// SPDX-License-Identifier: MIT
// divbench-clock: how many core cycles one tick of divbench's counter is. It times a chain of
// dependent one-cycle additions with the same readings divbench takes, for about as long as
// one of its passes, eleven times, and prints the median of cycles per tick; with --spread,
// the lowest and the highest of the runs it kept too. With --serve it times one short chain, a
// fifth as long, for each line it reads, and prints that chain's figure at once: divbench-run
// keeps it beside the rounds and asks once a round, at the cost of the chain alone, and its
// rounds, not the runs within one, then tell an interrupted chain from the rest.
#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock/addition_chain.h"
#include "common/about.h"
#include "cycle_counter.h"
#include "report.h"

namespace {

constexpr int runs = 11;                  // an odd number: the median is one of them
constexpr std::uint64_t rounds = 50'000;  // 5,000,000 additions, about as long as a pass
constexpr std::uint64_t serve_rounds = 10'000;  // 1,000,000 additions

constexpr const char* help_text =
    "usage: divbench-clock [OPTION]...\n"
    "Print how many core cycles one tick of divbench's counter is: the median of\n"
    "eleven runs of a chain of 5,000,000 dependent additions, one a cycle, timed\n"
    "with the readings divbench takes. Runs whose count is 0 or below are left out.\n"
    "\n"
    "  --spread         print the median, the lowest and the highest figure of the\n"
    "                   runs kept, each after its label: median M lowest L\n"
    "                   highest H (default: the median alone, unlabelled)\n"
    "  --serve          for each line read on standard input, time one chain of\n"
    "                   1,000,000 additions and print its figure at once (0.0000\n"
    "                   when its count is 0 or below), until the input ends: what\n"
    "                   divbench-run asks for every round\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and the licence and exit\n"
    "\n"
    "Exit status: 0 when the figure was written; 1 when it could not be written or\n"
    "no run measured anything; 2 for a usage error. Full documentation: man\n"
    "divbench-clock\n";

enum Asked { measure, spread, help, version, usage, serve };

// What the command line asks for. A usage error has been reported when it says so.
Asked parse(int argc, char** argv) {
  // static: a table in read-only data. On the stack, a debug build fills it with a call to
  // memset, a library call the check of this program would have to step over.
  static constexpr option options[] = {{"spread", no_argument, nullptr, spread},
                                       {"serve", no_argument, nullptr, serve},
                                       {"help", no_argument, nullptr, help},
                                       {"version", no_argument, nullptr, version},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;  // its messages name argv[0]; these name the program
  Asked asked = measure;
  for (int option; (option = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    if (option == 'h' || option == help) return help;
    if (option == version) return version;
    if (option == spread || option == serve) {
      if (asked != measure && asked != option) {
        std::fputs("divbench-clock: --serve and --spread exclude each other\n"
                   "Try 'divbench-clock --help'.\n",
                   stderr);
        return usage;
      }
      asked = static_cast<Asked>(option);
      continue;
    }
    if (optopt == 0)  // a long option it does not know
      std::fprintf(stderr, "divbench-clock: unknown option '%s'\n", argv[optind - 1]);
    else if (optopt == spread || optopt == serve || optopt == help || optopt == version)
      std::fprintf(stderr, "divbench-clock: option '%.*s' takes no value\n",
                   static_cast<int>(std::strcspn(argv[optind - 1], "=")), argv[optind - 1]);
    else  // a short option, named by its character
      std::fprintf(stderr, "divbench-clock: unknown option '-%c'\n", optopt);
    std::fputs("Try 'divbench-clock --help'.\n", stderr);
    return usage;
  }
  if (optind < argc) {
    std::fprintf(stderr, "divbench-clock: no operands, but '%s'\nTry 'divbench-clock --help'.\n",
                 argv[optind]);
    return usage;
  }
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  const Asked asked = parse(argc, argv);
  if (asked == usage) return 2;
  if (asked == help || asked == version) {
    std::fputs(asked == help ? help_text : common::version_text("divbench-clock").c_str(), stdout);
    return finish_report(stdout, "divbench-clock", asked == help ? "the help" : "the version");
  }
  std::uint64_t Cycles;  // start value after a start reading, elapsed ticks after a stop
  if (asked == serve) {
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
      if (c != '\n') continue;
      Cycles = read_cycle_counter();
      run_addition_chain(serve_rounds);
      Cycles = read_cycle_counter() - Cycles;
      write_figure(stdout, static_cast<std::int64_t>(Cycles) > 0
                               ? static_cast<std::int64_t>(
                                     (serve_rounds * chain_additions_per_round * 10'000 +
                                      Cycles / 2) /
                                     Cycles)
                               : 0);
      if (std::fflush(stdout) != 0) break;
    }
    return finish_report(stdout, "divbench-clock");
  }
  // Cycles per tick of each run, in ten-thousandths. volatile: read and written one at a time,
  // so that no compiler makes vector code of the sort below, which the emulator that checks
  // this program runs wrongly in AVX builds (-march=native).
  volatile std::int64_t figures[runs];
  int kept = 0;
  for (int run = 0; run < runs; ++run) {
    Cycles = read_cycle_counter();
    run_addition_chain(rounds);
    Cycles = read_cycle_counter() - Cycles;
    // A count at or below 0 measured nothing: the process moved to a processor whose counter
    // differs. The figure is rounded to the nearest ten-thousandth.
    if (static_cast<std::int64_t>(Cycles) > 0)
      figures[kept++] = static_cast<std::int64_t>(
          (rounds * chain_additions_per_round * 10'000 + Cycles / 2) / Cycles);
  }
  if (kept == 0) {
    std::fputs("divbench-clock: the counter did not advance in any run\n", stderr);
    return 1;
  }
  // The median of the few figures, sorted in place by hand: a library sort may call memmove,
  // which the check would have to step over.
  for (int i = 1; i < kept; ++i) {
    for (int k = i; k > 0 && figures[k - 1] > figures[k]; --k) {
      const std::int64_t larger = figures[k - 1];
      figures[k - 1] = figures[k];
      figures[k] = larger;
    }
  }
  if (asked == spread)
    write_figures(stdout, figures[kept / 2], figures[0], figures[kept - 1]);
  else
    write_figure(stdout, figures[kept / 2]);
  return finish_report(stdout, "divbench-clock");
}
