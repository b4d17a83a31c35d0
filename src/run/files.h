// SPDX-License-Identifier: MIT
// The files of one run of divbench-run, each made new before round 1, so that none is found
// taken after hours of rounds: one per program and the verdict's, and divbench-costs's beside
// them; removed again, with the directory the run made, when it keeps nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run/options.h"
#include "run/rounds.h"

namespace run {

// "divbench-run: MESSAGE" on stderr; the status of a failure, 1.
int fail(const std::string& message);
// "divbench-run: LINE" on stderr, fitted to 100 columns unless `wide`, as the verdict's text is.
void say(const std::string& line, bool wide);

struct Claimed {
  std::vector<std::string> paths;
  std::FILE* verdict = nullptr;
  std::string verdict_path;
  bool directory_made = false;
  std::string directory;

  // A file made new in the run's directory, and counted among its files; none when it exists or
  // cannot be made.
  std::FILE* claim(const std::string& path);
  // A file that could not be made: every file claimed is removed, and the message says why.
  int refused(const std::string& path, std::vector<Program>& programs);
  // Removes every file claimed, and the directory when this run made it: for a run that kept
  // nothing.
  void release(std::vector<Program>& programs);
};

// Each program's file, NAME.txt, and the verdict's: -1 to go on, or the exit status.
int claim_files(const Request& request, std::vector<Program>& programs, Claimed& claimed);

// A signal before any whole round: every file claimed is removed, with the directory when this
// run made it; the exit status.
int stopped_with_nothing(std::vector<Program>& programs, Claimed& claimed);

}  // namespace run
