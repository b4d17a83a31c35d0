// SPDX-License-Identifier: MIT
// process.h on Windows: pipes and CreateProcess, each program in a job of its own.
#include "launch/process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <initializer_list>

#include <io.h>
#include <windows.h>

#include "launch/stop_note.h"

namespace launch {

namespace {

// Runs child programs through pipes and answers questions about this process and its processors.
// run_program and Server::start share one order: make the pipes, start the child suspended, close
// its pipe ends here, put it in a job, resume it. run_program and Server::ask then alternate
// drain, which takes only what is already there, with a one-millisecond wait on the process, so
// that a child writing much does not stall on a full pipe and the deadline is still seen. The
// console handler reaches run_program only through the noted signal. A Server is running exactly
// while process_ is set.
BOOL WINAPI on_console_event(DWORD event) {
  note_stop(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

std::string last_error() {
  char text[256] = "";
  // IGNORE_INSERTS leaves placeholders such as %1 as they stand, since no arguments are passed for
  // them. When the system has no text for the code, the buffer stays empty and so does the result.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, text, sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Starts `path` suspended, in a process group of its own, with the handles of `start`. A start
// that fails is tried twice more, 50 ms apart: a loaded system (and Wine) may refuse one for a
// moment.
BOOL start_suspended(const std::string& path, std::string& command, STARTUPINFOA& start,
                     PROCESS_INFORMATION& process) {
  for (int tries = 1;; ++tries) {
    // TRUE lets the child inherit every inheritable handle, not just the three in `start`, so
    // callers first clear the flag on the pipe ends they keep.
    if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &start,
                       &process))
      return TRUE;
    if (tries == 3) return FALSE;
    Sleep(50);
  }
}

// Moves what the pipe holds now into `to`.
void drain(HANDLE pipe, std::string& to) {
  DWORD waiting = 0;
  // Peeking first matters: ReadFile on an empty pipe would block while a writer still holds it
  // open. Each read asks for no more than is waiting: 10000 bytes come as 4096, 4096 and 1808.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) || !got)
      break;
    to.append(buffer, got);
  }
}

}  // namespace

Ran run_program(const std::string& path, double timeout,
                const std::vector<std::string>& arguments, bool stoppable) {
  Ran ran;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    ran.why = last_error();
    return ran;
  }
  // CreatePipe made both ends inheritable; the read ends stay with this process alone.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out_write;
  start.hStdError = err_write;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + path + "\"";
  for (const std::string& argument : arguments) command += " " + argument;
  // A process group of its own: a Ctrl-C at the console does not reach it. In a job of its
  // own, started suspended until it is in the job, so that whatever it starts ends with it.
  const BOOL started = start_suspended(path, command, start, process);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!started) {
    ran.why = last_error();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return ran;
  }
  // Without a job the program still runs, but then only the process itself can be ended, not what
  // it starts.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  // The clock starts once the child runs, so pauses between start attempts do not use up the
  // timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  for (;;) {
    drain(out_read, ran.out);
    drain(err_read, ran.err);
    if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    const bool stop = stoppable && stop_requested();
    if (stop || std::chrono::steady_clock::now() > deadline) {
      // The job takes the descendants too; TerminateProcess covers a child that is in no job.
      // Termination is asynchronous, hence the wait after it.
      if (job) TerminateJobObject(job, 1);
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      ran.end = stop ? Ran::End::stopped : Ran::End::timed_out;
      break;
    }
  }
  // After a normal exit this ends descendants that outlived the program, so they cannot go on
  // writing into the pipes. The program's own exit code is already fixed.
  if (job) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  // Output written between the loop's last drain and the exit is still in the pipes.
  drain(out_read, ran.out);
  drain(err_read, ran.err);
  // After a forced end the code would only be the 1 given to the terminating calls, so it is not
  // read.
  if (ran.end != Ran::End::timed_out && ran.end != Ran::End::stopped) {
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    ran.end = Ran::End::exited;
    // Codes above 2^31 - 1 turn negative: 0xC0000005 becomes -1073741819.
    ran.status = static_cast<int>(status);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ran;
}

// Returns "" on success, otherwise the reason. The members are set only at the very end, so a
// failed start leaves them as they were.
std::string Server::start(const std::string& path, const char* argument) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
      !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0))
    return last_error();
  // If the child inherited in_write, it would hold its own input open and never see it end.
  for (HANDLE own : {in_write, out_read, err_read})
    SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in_read;
  start.hStdOutput = out_write;
  start.hStdError = err_write;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + path + "\"" + (argument ? std::string(" ") + argument : "");
  const BOOL started = start_suspended(path, command, start, process);
  for (HANDLE theirs : {in_read, out_write, err_write}) CloseHandle(theirs);
  if (!started) {
    const std::string why = last_error();
    for (HANDLE own : {in_write, out_read, err_read}) CloseHandle(own);
    return why;
  }
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  process_ = process.hProcess, job_ = job, to_ = in_write, from_ = out_read, errors_ = err_read;
  return "";
}

// Sends one newline as the request and takes one line as the answer. `end` is exited both for an
// answer and for a server that ended; only a timeout changes it.
Ran Server::ask(double timeout) {
  Ran ran;
  if (!process_) {
    ran.why = "it is not running";
    return ran;
  }
  ran.end = Ran::End::exited;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  DWORD written = 0;
  const bool sent = WriteFile(to_, "\n", 1, &written, nullptr) && written == 1;
  for (;;) {
    // pending_ outlives the call: if "12\n34" has arrived, this call returns "12" and "34" waits
    // for the rest of its line.
    drain(from_, pending_);
    drain(errors_, ran.err);
    if (!ran.err.empty()) return ran;  // a server that complains has failed
    if (const std::size_t line = pending_.find('\n'); line != std::string::npos) {
      ran.out = pending_.substr(0, line);
      if (!ran.out.empty() && ran.out.back() == '\r') ran.out.pop_back();
      pending_.erase(0, line + 1);
      return ran;
    }
    if (!sent || WaitForSingleObject(process_, 1) == WAIT_OBJECT_0) {
      WaitForSingleObject(process_, INFINITE);
      drain(from_, pending_);
      ran.out = pending_;
      DWORD status = 0;
      GetExitCodeProcess(process_, &status);
      ran.status = static_cast<int>(status);
      // The exit code must be read before this, because stop closes process_ and sets it to null.
      stop();
      return ran;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      ran.end = Ran::End::timed_out;
      return ran;
    }
  }
}

// Does nothing when no server is held, so calling it again after ask has stopped the server is
// harmless.
void Server::stop() {
  if (!process_) return;
  CloseHandle(to_);
  if (job_) TerminateJobObject(job_, 1);
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
  for (void* handle : {process_, job_, from_, errors_})
    if (handle) CloseHandle(handle);
  process_ = job_ = to_ = from_ = errors_ = nullptr;
}

void stop_on_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void adopt_orphans() {}  // a job holds what a program starts, and ends with it

std::vector<int> allowed_cpus() {
  DWORD_PTR mine = 0, system = 0;
  std::vector<int> cpus;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system)) return cpus;
  // One bit per processor: a mask of binary 1101 gives 0, 2 and 3.
  for (int cpu = 0; cpu < static_cast<int>(8 * sizeof mine); ++cpu)
    if (mine >> cpu & 1) cpus.push_back(cpu);
  return cpus;
}

std::string pin_to_cpu(int cpu) {
  // Shifting by the width of the mask or more would be undefined, so the range is checked first.
  if (cpu < 0 || cpu >= static_cast<int>(8 * sizeof(DWORD_PTR))) return "no such processor";
  if (!SetProcessAffinityMask(GetCurrentProcess(), DWORD_PTR{1} << cpu)) return last_error();
  return "";
}

int current_cpu() { return static_cast<int>(GetCurrentProcessorNumber()); }

double own_cpu_seconds() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {  // in units of 100 ns
    // The two halves form one 64-bit count: 156250 units are 0.015625 seconds.
    return static_cast<double>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

double children_cpu_seconds() { return 0; }

std::string own_path() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit is cut and reported with the full buffer size, so that length counts
  // as failure.
  return length && length < sizeof path ? std::string(path, length) : "";
}

std::string not_runnable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? "it is a directory" : "";
}

bool is_terminal(std::FILE* stream) {
  return _isatty(_fileno(stream));
}

}  // namespace launch
