// SPDX-License-Identifier: MIT
// process.h on POSIX systems: pipes and posix_spawn, each program in a process group of its
// own; on Linux, this process a subreaper of what its programs leave behind.
#include "launch/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "launch/stop_note.h"

extern char** environ;  // the process's environment, which every run inherits

namespace launch {

namespace {

void on_signal(int signal) { note_stop(signal); }

bool reaping = false;     // this process inherits what its programs leave running
pid_t serving = -1;       // the one program that is meant to outlive a run: a Server
// Ends what this process inherited from the programs it ran: every child but a Server and
// `running`, and what each of them leaves in turn.
void end_orphans(pid_t running = -1) {
  for (int pass = 0; reaping && pass < 100; ++pass) {
    std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
    std::vector<pid_t> orphans;
    for (pid_t pid; list >> pid;)
      if (pid != serving && pid != running) orphans.push_back(pid);
    if (orphans.empty()) return;
    for (const pid_t pid : orphans) {
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

// Starts `path` with `given` arguments in a process group of its own, so that a
// Ctrl-C at the terminal does not reach it, with the signals' default actions whatever the
// runner itself does with them; its standard input, output and error the pipe ends given (-1:
// the runner's own). Every other end of the pipes is closed in it. The child's pid, or 0 with
// the error in `why`.
pid_t spawn(const std::string& path, const std::vector<std::string>& given, const int (&ends)[3],
            std::initializer_list<int> others, std::string& why) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    if (ends[fd] >= 0) posix_spawn_file_actions_adddup2(&actions, ends[fd], fd);
  for (const int end : others) posix_spawn_file_actions_addclose(&actions, end);
  for (const int end : ends)
    if (end >= 0) posix_spawn_file_actions_addclose(&actions, end);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> arguments{const_cast<char*>(path.c_str())};
  for (const std::string& argument : given)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int failed =
      posix_spawn(&child, path.c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) why = std::strerror(failed);
  return failed ? 0 : child;
}

// The status of a child that has ended, reaped, as a Ran.
void reap(pid_t child, Ran& ran) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ran.end = Ran::End::signalled;
    ran.status = WTERMSIG(status);
  } else {
    ran.end = Ran::End::exited;
    ran.status = WEXITSTATUS(status);
  }
}

// Whether the child has ended, without reaping it.
bool ended(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

}  // namespace

Ran run_program(const std::string& path, double timeout,
                const std::vector<std::string>& arguments, bool stoppable) {
  Ran ran;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ran.why = std::strerror(errno);
    return ran;
  }
  const pid_t child = spawn(path, arguments, {-1, out[1], err[1]}, {out[0], err[0]}, ran.why);
  close(out[1]);
  close(err[1]);
  if (!child) {
    close(out[0]);
    close(err[0]);
    return ran;
  }
  // Both pipes read until the program closes them, or until the time is up. A stoppable one
  // asked to stop has 2 s more to end after SIGTERM.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  pollfd ends[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[] = {&ran.out, &ran.err};
  int open_ends = 2;
  while (open_ends > 0) {
    if (stoppable && stop_requested() && ran.end != Ran::End::stopped) {
      kill(-child, SIGTERM);
      ran.end = Ran::End::stopped;
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-child, SIGKILL);  // the run's whole process group
      if (ran.end != Ran::End::stopped) ran.end = Ran::End::timed_out;
      break;
    }
    const int ready = poll(ends, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) break;
    if (ready < 0) continue;  // a signal: a stoppable program is stopped above
    if (ready == 0 && ended(child)) {  // what it left holds the pipes open
      kill(-child, SIGKILL);
      end_orphans(child);
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || !(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(ends[i].fd);
        ends[i].fd = -1;
        --open_ends;
      }
    }
  }
  for (const pollfd& end : ends)
    if (end.fd >= 0) close(end.fd);
  // The program has closed its output; once it has ended, whatever it started in its group
  // goes with it. The group's leader is reaped last, so that its number names the group.
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  kill(-child, SIGKILL);
  const Ran::End end = ran.end;
  reap(child, ran);
  if (end == Ran::End::timed_out || end == Ran::End::stopped) ran.end = end, ran.status = 0;
  end_orphans();
  return ran;
}

std::string Server::start(const std::string& path, const char* argument) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return std::strerror(errno);
  std::string why;
  const pid_t child =
      spawn(path, {argument}, {in[0], out[1], err[1]}, {in[1], out[0], err[0]}, why);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!child) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return why;
  }
  pid_ = child, to_ = in[1], from_ = out[0], errors_ = err[0];
  serving = child;
  return "";
}

Ran Server::ask(double timeout) {
  Ran ran;
  if (pid_ < 0) {
    ran.why = "it is not running";
    return ran;
  }
  // It ended, or closed its input or output, without an answer: its status says how.
  const auto ended = [&] {
    ran.out = pending_;
    kill(-pid_, SIGKILL);
    reap(pid_, ran);
    pid_ = serving = -1;
    for (const int end : {to_, from_, errors_}) close(end);
    end_orphans();
    return ran;
  };
  ran.end = Ran::End::exited;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  if (write(to_, "\n", 1) != 1) return ended();
  pollfd ends[] = {{from_, POLLIN, 0}, {errors_, POLLIN, 0}};
  for (;;) {
    if (const std::size_t line = pending_.find('\n'); line != std::string::npos) {
      ran.out = pending_.substr(0, line);
      pending_.erase(0, line + 1);
      return ran;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stop();
      ran.end = Ran::End::timed_out;
      return ran;
    }
    if (poll(ends, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return ended();
    char buffer[4096];
    if (ends[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(errors_, buffer, sizeof buffer);
      if (got > 0) {  // a server that complains has failed, whatever it answers
        ran.err.append(buffer, static_cast<std::size_t>(got));
        return ran;
      }
      if (got == 0) ends[1].fd = -1;  // closed: poll it no more
    }
    if (ends[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(from_, buffer, sizeof buffer);
      if (got > 0)
        pending_.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        return ended();
    }
  }
}

void Server::stop() {
  if (pid_ < 0) return;
  close(to_);  // the end of its input: it finishes
  kill(-pid_, SIGKILL);
  Ran ignored;
  reap(pid_, ignored);
  close(from_);
  close(errors_);
  pid_ = to_ = from_ = errors_ = -1;
  serving = -1;
  end_orphans();
}

void adopt_orphans() {
#ifdef __linux__
  reaping = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
#endif
}

void stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait in progress sees the signal
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A file grown past the size limit fails its write, which cuts the round, rather than
  // ending the runner in mid-round.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);  // a divbench-clock that ended fails the write instead
}

std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

std::string pin_to_cpu(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return "no such processor";
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? "" : std::strerror(errno);
}

int current_cpu() { return sched_getcpu(); }

double own_cpu_seconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

double children_cpu_seconds() {
  rusage used{};
  getrusage(RUSAGE_CHILDREN, &used);
  return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
}

std::string own_path() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 && static_cast<std::size_t>(length) < sizeof path
             ? std::string(path, static_cast<std::size_t>(length))
             : "";
}

std::string not_runnable(const std::string& path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return std::strerror(errno);
  if (S_ISDIR(file.st_mode)) return "it is a directory";
  if (!S_ISREG(file.st_mode)) return "it is not a regular file";
  if (access(path.c_str(), X_OK) != 0)
    return "it is not executable: " + std::string(std::strerror(errno));
  return "";
}

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream));
}

}  // namespace launch
