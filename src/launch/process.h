// SPDX-License-Identifier: MIT
// Starting the programs that divbench-run and divbench-costs run, as a round needs them: a fresh process with no arguments, its standard
// output and error captured, killed when it runs too long, in a process group of its own so
// that a Ctrl-C at the terminal stops the runner after the run rather than the run. Where the
// runs happen: the processor this process, and every process it starts, is pinned to. And
// where the programs are: beside this one.
#pragma once

#include <cstdio>

#include <string>
#include <vector>

namespace launch {

struct Ran {
  // stopped: ended by this process, as a signal to it asked (see stop_on_signals)
  enum class End { exited, signalled, timed_out, not_started, stopped };
  End end = End::not_started;
  int status = 0;  // the exit status, or the signal that ended it
  std::string out, err;
  std::string why;  // what stopped it from starting
};

// Runs `path`, with `arguments` (options without spaces or quotes), and waits for it, at most
// `timeout` seconds. When it ends, or is killed for the time, every process it started in its
// process group (on Windows, its job) is killed too. A `stoppable` program is stopped when a
// signal arrives (stop_requested): sent SIGTERM, given 2 s to end, then killed, its group with
// it; any other is let finish, as a run of a round is.
Ran run_program(const std::string& path, double timeout,
                const std::vector<std::string>& arguments = {}, bool stoppable = false);

// Installs the handlers that note SIGINT and SIGTERM (Ctrl-C or a close on Windows) for
// stop_requested, rather than ending this process: it stops at the next point that can, and
// cleans up. A file grown past the size limit, or a pipe closed, fails its write instead.
void stop_on_signals();
// The signal that asked this process to stop, or 0.
int stop_requested();
// Makes this process inherit what its programs leave running when they end, even outside their
// process group (a child subreaper, on Linux), so that each run ends with everything it started.
void adopt_orphans();

// A program kept running beside the rounds that answers each line it is sent with one line,
// as divbench-clock --serve does: started once, asked once a round, at the cost of its answer
// alone. In a process group (on Windows, a job) of its own, ended with all it started.
class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(); }
  // "" or why it could not start.
  std::string start(const std::string& path, const char* argument);
  // Sends a line and waits at most `timeout` seconds for the answer: out holds it, without its
  // line end, when it came; otherwise the end says what happened, as for a run.
  Ran ask(double timeout);
  void stop();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* job_ = nullptr;
  void* to_ = nullptr;
  void* from_ = nullptr;
  void* errors_ = nullptr;
#else
  int pid_ = -1;
  int to_ = -1, from_ = -1, errors_ = -1;
#endif
  std::string pending_;  // what it wrote past the last answer
};

// The processors this process may run on, in order.
std::vector<int> allowed_cpus();
// Pins this process to one processor; the processes it starts inherit it. "" or what failed.
std::string pin_to_cpu(int cpu);
// The processor this process runs on now, or -1 when the system cannot say.
int current_cpu();
// The processor time this process itself has taken so far, user and system, in seconds: not
// that of the programs it ran.
double own_cpu_seconds();
// The processor time of the programs this process ran and waited for, in seconds; 0 where the
// system cannot say.
double children_cpu_seconds();
// This program's own path, or "" when the system cannot say.
std::string own_path();
// The program of that name beside `self`, this program's own path.
std::string beside(const std::string& self, const std::string& program);
// Why `path` names no file that this process may run ("no such file", "a directory", ...), or
// "" when it does.
std::string not_runnable(const std::string& path);

// Whether the stream writes to a terminal, where a progress line may show.
bool is_terminal(std::FILE* stream);

}  // namespace launch
