// SPDX-License-Identifier: MIT
// divbench-run: one command from builds to a verdict. It runs each PROGRAM (by default the
// divbench beside it) in interleaved rounds on one pinned processor, divbench-clock once a
// round, records in one file per program the runs, the machine's state and each build's
// identity, and then prints the verdict that divbench-summary --compare gives on those files,
// paired by round, with the warnings that the machine and the runs call for.
//
//   divbench-run --name=gcc --name=clang build/gcc/divbench build/clang/divbench
#include <algorithm>
#include <string>
#include <vector>

#include "run/costs_step.h"
#include "run/files.h"
#include "run/options.h"
#include "launch/process.h"
#include "run/record.h"
#include "run/sessions.h"
#include "run/verdict.h"

using namespace run;
using namespace launch;

int main(int argc, char** argv) {
  Request request;
  if (const int status = parse_command_line(argc, argv, request); status >= 0) return status;
  if (const int status = resolve_request(request, own_path()); status >= 0) return status;

  // One processor for every run, and the runner too: the processes it starts inherit it.
  const std::vector<int> allowed = allowed_cpus();
  if (allowed.empty()) return fail("cannot tell which processors this process may use");
  const int pinned = request.cpu.value_or(allowed.back());
  if (std::find(allowed.begin(), allowed.end(), pinned) == allowed.end())
    return usage_error("CPU " + std::to_string(pinned) + " is not one this process may use");
  if (const std::string why = pin_to_cpu(pinned); !why.empty())
    return fail("cannot pin to CPU " + std::to_string(pinned) + ": " + why);

  const std::string started = utc_now();
  // From here on a signal ends the run as one in the rounds does: after what runs now, with
  // every file and the directory removed while no whole round is kept.
  stop_on_signals();
  adopt_orphans();
  Claimed claimed;
  claimed.directory_made = request.directory.empty() || !is_directory(request.directory);
  if (const std::string why = make_run_directory(request.directory, started); !why.empty())
    return fail("cannot make the directory " + request.directory + ": " + why);
  claimed.directory = request.directory;

  std::vector<Program> programs;
  CostsStep costs;
  SessionsDone done;
  if (const int status = claim_files(request, programs, claimed); status >= 0) return status;
  if (const int status = measure_divider(request, pinned, programs, claimed, costs); status >= 0)
    return status;
  if (const int status = run_sessions(request, pinned, started, programs, claimed, costs, done);
      status >= 0)
    return status;
  return finish_run(request, programs, done, claimed);
}
