// SPDX-License-Identifier: MIT
#include "run/verdict.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launch/process.h"
#include "run/record.h"
#include "summary/summarise.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

// The verdict: divbench-summary's on the files, to stdout and to the verdict's file, which
// holds the warnings too; the warnings on stderr.
int verdict(const Request& request, const std::vector<Program>& programs,
            std::vector<std::string> warnings, Claimed& claimed) {
  Options options;
  options.compare = programs.size() > 1;
  options.threshold = request.plan.threshold;
  options.wide = request.wide;
  options.test = request.plan.test;
  options.warnings = std::move(warnings);
  const Format format = request.format == "json"   ? Format::json
                        : request.format == "html" ? Format::html
                                                   : Format::table;
  std::vector<std::string> files;
  for (const Program& program : programs) files.push_back(program.file_path);
  std::string listed;  // the files in DIR, the verdict's last
  for (const std::string& path : claimed.paths)
    if (path != claimed.verdict_path) listed += path.substr(claimed.directory.size() + 1) + ", ";
  std::FILE* held = scratch_file();
  std::FILE* said = scratch_file();
  if (!held || !said) return fail(std::string("cannot hold the verdict: ") + std::strerror(errno));
  const int status = summarise_files(files, options, format, held, said, "divbench-run");
  std::FILE* kept = claimed.verdict;
  claimed.verdict = nullptr;
  // What failed the verdict's file, as errno gave it: the verdict held short of whole, or the
  // first write to the file.
  const bool held_whole = !std::ferror(held) && !std::ferror(said);
  int error = held_whole ? 0 : errno ? errno : EIO;
  std::rewind(held);  // which clears the error
  std::rewind(said);
  const auto keep = [&](int c) {
    if (error == 0 && std::fputc(c, kept) == EOF) error = errno ? errno : EIO;
  };
  for (int c; (c = std::fgetc(held)) != EOF;) {
    std::fputc(c, stdout);
    keep(c);
  }
  // The warnings: on stderr, and after the table in its file (JSON and the page hold them).
  for (int c; (c = std::fgetc(said)) != EOF;) {
    std::fputc(c, stderr);
    if (format == Format::table) keep(c);
  }
  std::fclose(held);
  std::fclose(said);
  if (std::fclose(kept) != 0 && error == 0) error = errno ? errno : EIO;
  // A file listed is one written whole: the verdict's file that a write failed is removed, and
  // the message names it.
  const std::string verdict_name = claimed.verdict_path.substr(claimed.directory.size() + 1);
  if (error == 0) {
    listed += verdict_name;
  } else {
    std::remove(claimed.verdict_path.c_str());
    std::erase(claimed.paths, claimed.verdict_path);
    listed.resize(listed.size() - 2);  // the last ", "
    fail("cannot write " + claimed.verdict_path + ": " + std::strerror(error) + "; it is removed" +
         (held_whole ? ", and the verdict is on standard output alone" : ""));
  }
  say("the runs are in " + request.directory + " (" + listed + ")", request.wide);
  if (error != 0) return 1;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return fail(std::string("cannot write the verdict: ") + std::strerror(errno));
  return status;
}

}  // namespace

int finish_run(const Request& request, std::vector<Program>& programs, SessionsDone& done,
               Claimed& claimed) {
  Outcome& outcome = done.outcome;
  std::vector<std::string>& warnings = done.warnings;
  const int sessions = done.sessions;
  outcome.interrupted = stop_requested();
  for (Program& program : programs)
    if (std::fclose(program.file) != 0) warnings.push_back("cannot close " + program.file_path);
  for (Program& program : programs) program.file = nullptr;

  if (!outcome.fault.empty()) fail(outcome.fault);
  const int stopped = outcome.interrupted ? 128 + outcome.interrupted : 0;
  const std::string rounds =
      (request.sessions > 1
           ? std::to_string(sessions) + (sessions == 1 ? " session, " : " sessions, ")
           : "") +
      std::to_string(outcome.rounds) + (outcome.rounds == 1 ? " whole round" : " whole rounds");
  if (outcome.rounds == 0 && outcome.interrupted) return stopped_with_nothing(programs, claimed);
  if (outcome.rounds == 0) {
    claimed.release(programs);
    std::fputs("divbench-run: stopped; no whole round was kept, so there is no verdict and no"
               " file is left\n",
               stderr);
    return 1;
  }
  if (!outcome.fault.empty() || outcome.interrupted)
    say(std::string(outcome.interrupted ? "stopped by a signal" : "stopped by the fault") +
            " after " + rounds + ", kept in " + request.directory + "; the verdict is on " +
            (outcome.rounds == 1 ? "it" : "them"),
        request.wide);
  std::string unmeasured;
  for (std::size_t i = 0; i < programs.size(); ++i)
    if (outcome.measured[i] == 0) unmeasured += (unmeasured.empty() ? "" : ", ") + programs[i].name;
  const int status = verdict(request, programs, warnings, claimed);
  if (!unmeasured.empty())
    return fail("no run of " + unmeasured + " measured anything: every count is at or below 0");
  if (!outcome.fault.empty()) return 1;
  return status ? status : stopped;
}

}  // namespace run
