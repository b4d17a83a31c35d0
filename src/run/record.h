// SPDX-License-Identifier: MIT
// What the runs leave behind: a directory, one file of runs per program that begins with the
// run's header (the runner, the run, the program and its build, the machine and the checks of
// its state) and ends with what the runner found while it ran. An existing file is never
// overwritten.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "run/rounds.h"

namespace run {

// Each program's name: its path's shortest end that no other program's path shares, its
// components joined by '-' ("gcc-release-divbench") and a Windows program's without its
// ".exe"; the same path twice is numbered in order.
std::vector<std::string> names_of(const std::vector<std::string>& paths);
std::string join(const std::string& directory, const std::string& name);
std::string absolute(const std::string& path);
std::string utc_now();  // 2026-12-20T13:05:09Z

// Makes `directory`, or, when it is "", a new divbench-runs-YYYYMMDD-HHMMSS for the time
// `started` says (in UTC); "" or what failed. An existing directory named by the user is used.
std::string make_run_directory(std::string& directory, const std::string& started);
bool is_directory(const std::string& path);
// Removes a directory, when it is empty.
void remove_directory(const std::string& path);
// A file made new, for writing, unbuffered: none when it exists or cannot be made.
std::FILE* create_new(const std::string& path);
// A file to hold text for a moment, removed when closed; none when it cannot be made.
std::FILE* scratch_file();

// What every file of one invocation's runs shares in its header.
struct Run {
  std::string run_id, started;  // started: as utc_now gives it
  const Plan& plan;
  const machine::Machine& machine;
  int pinned_cpu;
  const std::vector<machine::Check>& checks;  // the machine's state before the rounds
  int session = 1, sessions = 1;     // this session's number, from 1, of the invocation's
};

// The rule that stops the rounds, in words: "150 rounds", "rounds until every interval is within
// +-1%, at most 1000", "rounds for 90 s, at most 1000000", ...
std::string stop_rule(const Plan& plan);

// The lines "# key: found" of the checks, each with " (warning: TEXT)" where it has one, which
// divbench-summary gives again from the file.
std::string finding_lines(const std::vector<machine::Check>& checks);

// A program's file's header: the runner, the run, the session when there are several, the
// program and its build, the machine, the rounds and the checks of the machine's state, a line
// "# key: value" each.
std::string header_lines(const Run& run, const Program& program, const std::string& build);

// The divider's figure from divbench-costs's JSON document, "divsd 4.0100", when it is one that
// divbench-costs wrote (its "program"), names `division` as the passes' division ("divider"),
// and gives that form's reciprocal throughput, the median of its kernel's runs, a number from
// 0.5 to 100 cycles; otherwise "" and what is wrong in `why`. The median, as the passes' cycles
// per division it is set beside are the median of their runs: like against like.
std::string divider_of_costs(const std::string& json, const std::string& division,
                             std::string& why);
// The file's last lines: when the runs ended, the whole rounds, the runner's own processor time
// (spawning, capturing, writing), what stopped the rounds early and what was found of the
// machine while they ran.
std::string ending_lines(const Outcome& outcome, double runner_cpu_seconds,
                         const std::vector<machine::Check>& during);
// The warning that a program's build calls for: Debug or unknown.
std::optional<std::string> build_warning(const std::string& name, const std::string& build);
// Appends `text` to the program's file in one write and counts the file whole up to its end;
// "" or what failed.
std::string append(Program& program, const std::string& text);
// Cuts the program's file back to where it was last whole, after a write that failed.
void cut_back(Program& program);

}  // namespace run
