// SPDX-License-Identifier: MIT
// The end of a run of divbench-run: divbench-summary's verdict on the files, to stdout and to
// the verdict's file, which holds the warnings too, and the warnings on stderr; what stopped the
// rounds, in a line; the exit status.
#pragma once

#include <vector>

#include "run/files.h"
#include "run/options.h"
#include "run/rounds.h"
#include "run/sessions.h"

namespace run {

int finish_run(const Request& request, std::vector<Program>& programs, SessionsDone& done,
               Claimed& claimed);

}  // namespace run
