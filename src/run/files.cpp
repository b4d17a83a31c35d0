// SPDX-License-Identifier: MIT
#include "run/files.h"

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "launch/process.h"
#include "run/record.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

// Makes the run's files, removes them when nothing is kept, and prints the runner's messages.
// claim records each path it makes, and release closes the programs' files and the verdict and
// removes every recorded path, so a file made without claim would be left behind. claim_files
// leaves its files open for the rounds; refused and stopped_with_nothing release everything and
// give the exit status.
int fail(const std::string& message) {
  std::fprintf(stderr, "divbench-run: %s\n", message.c_str());
  return 1;
}

void say(const std::string& line, bool wide) {
  const std::string text = "divbench-run: " + line;
  std::fprintf(stderr, "%s\n", (wide ? text : common::wrapped(text)).c_str());
}

std::FILE* Claimed::claim(const std::string& path) {
  std::FILE* file = create_new(path);
  if (file) paths.push_back(path);
  return file;
}

int Claimed::refused(const std::string& path, std::vector<Program>& programs) {
  // Kept first: the closes and removals in release may change errno.
  const int error = errno;
  release(programs);
  return fail("cannot make " + path + ": " + std::strerror(error) +
              (error == EEXIST ? " (an existing file is never overwritten)" : ""));
}

void Claimed::release(std::vector<Program>& programs) {
  for (Program& program : programs)
    if (program.file) std::fclose(program.file), program.file = nullptr;
  if (verdict) std::fclose(verdict), verdict = nullptr;
  for (const std::string& path : paths) std::remove(path.c_str());
  // Last, when the files in it are gone; a directory that was there before the run stays.
  if (directory_made) remove_directory(directory);
}

int claim_files(const Request& request, std::vector<Program>& programs, Claimed& claimed) {
  for (std::size_t i = 0; i < request.paths.size(); ++i) {
    Program program{request.paths[i], request.names[i],
                    join(request.directory, request.names[i] + ".txt"), nullptr, 0};
    program.file = claimed.claim(program.file_path);
    if (!program.file) return claimed.refused(program.file_path, programs);
    // Added only once its file is open, so that release finds that file and closes it.
    programs.push_back(program);
  }
  claimed.verdict_path =
      join(request.directory,
           "summary." + std::string(request.format == "table" ? "txt" : request.format));
  claimed.verdict = claimed.claim(claimed.verdict_path);
  if (!claimed.verdict) return claimed.refused(claimed.verdict_path, programs);
  return -1;
}

int stopped_with_nothing(std::vector<Program>& programs, Claimed& claimed) {
  claimed.release(programs);
  std::fputs("divbench-run: stopped by a signal; no whole round was kept, so there is no verdict"
             " and no file is left\n",
             stderr);
  // The shell's form for an end by a signal: SIGINT, 2, gives 130.
  return 128 + stop_requested();
}

}  // namespace run
