// SPDX-License-Identifier: MIT
#include "run/costs_step.h"

#include <cstdio>

#include "launch/judge.h"
#include "pass_division.h"
#include "launch/process.h"
#include "run/record.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

// Runs divbench-costs once and takes the divider's throughput from the JSON it writes, while its
// printed text goes to costs.txt. measure_divider makes both files through Claimed first, runs the
// child, reads the JSON back, and then writes the text it captured. A failure of divbench-costs or
// of writing its text becomes a note in CostsStep and the run goes on; a file that cannot be made,
// or a signal, ends it. A file removed on the way is taken out of claimed.paths too, so that the
// list matches the directory.
std::string read_whole(const std::string& path) {
  std::string text;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
      text.append(buffer, got);
    std::fclose(in);
  }
  return text;
}

// The first line of a program's stderr, as a message quotes it.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // Text with CR LF line ends leaves a CR before the cut.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return quoted(line);
}

}  // namespace

int measure_divider(const Request& request, int pinned, std::vector<Program>& programs,
                    Claimed& claimed, CostsStep& step) {
  if (request.costs != Request::Costs::none) {
    const std::string costs = beside(own_path(), "divbench-costs");
    std::string why = not_runnable(costs);
    if (!why.empty()) {
      why = "cannot run: " + why;
    } else {
      const std::string text_path = join(request.directory, "costs.txt");
      const std::string json_path = join(request.directory, "costs.json");
      std::FILE* text = claimed.claim(text_path);
      if (!text) return claimed.refused(text_path, programs);
      std::FILE* json = claimed.claim(json_path);
      if (!json) {
        std::fclose(text);
        return claimed.refused(json_path, programs);
      }
      // The claim only makes the file new; divbench-costs is given its path and writes it itself.
      std::fclose(json);
      const Ran ran =
          run_program(costs, request.plan.timeout,
                      {"--cpu=" + std::to_string(pinned), "--no-passes",
                       request.costs == Request::Costs::table ? "--format=table" : "--divider",
                       "--json=" + json_path},
                      true);
      std::fclose(text);  // closed before the files are removed, as Windows asks
      if (stop_requested()) return stopped_with_nothing(programs, claimed);
      text = std::fopen(text_path.c_str(), "ab");
      std::string said = ran.out;
      why = failed_end(ran, request.plan.timeout);
      if (!why.empty()) {
        said += "divbench-costs " + why +
                (ran.err.empty() ? ", and wrote nothing to standard error\n"
                                 : "; its standard error:\n" + ran.err);
        if (!ran.err.empty()) why += ": " + first_line(ran.err);
        why = "it " + why;
      } else {
        step.divider = divider_of_costs(read_whole(json_path), pass_division, why);
      }
      // Covers a failed run and a JSON that gave no divider alike: neither leaves a costs.json
      // behind.
      if (step.divider.empty()) {
        std::remove(json_path.c_str());
        std::erase(claimed.paths, json_path);
      } else {
        // The runner asked for no passes: they are in the verdict, beside this divider.
        const std::string note = "The passes are not measured, as asked.";
        // The directory's length plus one skips the directory and the separator, which leaves the
        // verdict's bare name, such as summary.txt.
        const std::string where = "The passes are set beside this divider in " +
                                  claimed.verdict_path.substr(claimed.directory.size() + 1) +
                                  ", from the rounds.";
        if (const std::size_t at = said.find(note); at != std::string::npos)
          said.replace(at, note.size(), where);
        else
          said += where + "\n";
      }
      // The text is buffered, so a full disk may show only when the file is closed: both results
      // count.
      bool written = text && std::fputs(said.c_str(), text) >= 0;
      if (text && std::fclose(text) != 0) written = false;
      if (!written) {  // not listed among the files, which are written whole
        std::remove(text_path.c_str());
        std::erase(claimed.paths, text_path);
        step.noted.push_back(
            {"costs-file", "cannot write", "cannot write " + text_path + "; it is removed"});
      }
    }
    if (step.divider.empty())
      step.noted.push_back({"costs", "not measured",
                       "the divider is not measured: divbench-costs (" + costs + "): " + why +
                           "; the verdict gives the passes without it"});
  }
  // A missing divider does not stop the run: main ends it only on a status of 0 or more.
  return -1;
}

}  // namespace run
