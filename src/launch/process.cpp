// SPDX-License-Identifier: MIT
// What process.h's two platforms share: the note of a signal that asks this process to stop,
// and where the programs beside this one are. process_posix.cpp and process_windows.cpp hold
// the rest, one platform each.
#include "launch/process.h"

#include <csignal>

#include "launch/stop_note.h"

namespace launch {

namespace {
volatile std::sig_atomic_t stop_signal = 0;
}  // namespace

void note_stop(int signal) { stop_signal = signal; }

int stop_requested() { return stop_signal; }

std::string beside(const std::string& self, const std::string& program) {
  const std::size_t slash = self.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
#ifdef _WIN32
  return directory + "\\" + program + ".exe";
#else
  return directory + "/" + program;
#endif
}

}  // namespace launch
