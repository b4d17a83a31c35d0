// SPDX-License-Identifier: MIT
#include "costs/model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "launch/judge.h"
#include "launch/process.h"

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

namespace costs {

using namespace launch;

namespace {

// Given to llvm-mca as -iterations and used again as the divisor when its cycle total is read, so
// both must come from this one constant: a mismatch would scale the figures wrongly.
constexpr int iterations = 1000;
// The limit run_program gets; failed_end is given the same one, so that its message fits the run
// it describes.
constexpr double timeout = 60;

#if defined(__x86_64__)
// The register written in place of the operand %[k], and the target named to llvm-mca. Both follow
// the target this file is compiled for, as the text of the forms must be in the assembly that the
// triple selects.
constexpr const char* pointer = "%rdi";
constexpr const char* triple = "x86_64-linux-gnu";
#elif defined(__i386__)
constexpr const char* pointer = "%edi";
constexpr const char* triple = "i686-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* pointer = "x11";
constexpr const char* triple = "aarch64-linux-gnu";
#else
// Any target not tested for above lands here and is modelled as 64-bit RISC-V.
constexpr const char* pointer = "a0";
constexpr const char* triple = "riscv64-linux-gnu";
#endif

// Replaces from left to right and goes on after the inserted text, so what was inserted is not
// searched again: "%%%%" with "%%" made "%" becomes "%%", not "%". `from` must not be empty, as an
// empty one is found at every position and the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// What follows `key` on its line of `text`, trimmed; "" when no line has it.
std::string after(const std::string& text, const std::string& key) {
  // The first occurrence counts, wherever on its line it stands.
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  // On a last line without a newline, find gives npos; the length is then still larger than what
  // remains, and substr stops at the end of the text.
  const std::string line = text.substr(at + key.size(), text.find('\n', at) - at - key.size());
  const std::size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(" \r");
  return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

#ifndef _WIN32
// Compares LLVM versions, "19.1.7" against "14.0.6", by their numbers.
bool newer(const std::string& a, const std::string& b) {
  // The parts are compared as numbers, so "9.0.1" is older than "14.0.6", which a comparison of
  // strings would get wrong.
  std::istringstream x(a), y(b);
  for (int i = 0; i < 3; ++i) {
    // Once a version has run out, its stream has failed and later reads leave the -1 in place:
    // "19.1" counts as older than "19.1.0".
    int m = -1, n = -1;
    char dot;
    x >> m, y >> n;
    if (m != n) return m > n;
    x >> dot, y >> dot;
  }
  // Equal versions are not newer, which is how find_model keeps the first of them that it met.
  return false;
}

// llvm-mca and llvm-mca-N in the directories of PATH, in PATH's order.
std::vector<std::string> candidates() {
  // An unset PATH is read as an empty one and gives no directories. A directory that cannot be
  // opened is passed over.
  std::vector<std::string> found;
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string part; std::getline(directories, part, ':');) {
    const std::string directory = part.empty() ? std::string(".") : part;  // "": here
    DIR* listing = opendir(directory.c_str());
    if (!listing) continue;
    std::vector<std::string> here;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      // "llvm-mca-" is 9 characters long, so at least one digit must follow and nothing but
      // digits: "llvm-mca-19" is taken, "llvm-mca-" and "llvm-mca-19.1" are not.
      const bool versioned = name.rfind("llvm-mca-", 0) == 0 && name.size() > 9 &&
                             name.find_first_not_of("0123456789", 9) == std::string::npos;
      if (name == "llvm-mca" || versioned) here.push_back(directory + "/" + name);
    }
    closedir(listing);
    // readdir gives names in no set order. Sorted, the choice between tools of the same version is
    // the same on every run, and plain "llvm-mca" comes before its numbered names.
    std::sort(here.begin(), here.end());
    for (const std::string& tool : here)
      if (not_runnable(tool).empty()) found.push_back(tool);
  }
  return found;
}

// A file of llvm-mca's input, made afresh: its path, or "".
std::string input_file(const std::string& text) {
  // A writable array, as mkstemp puts the name it chose over the X's. The file is created by that
  // call, under a name that did not exist before.
  char path[] = "/tmp/divbench-costs-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  // A short write counts as a failure too, since llvm-mca would otherwise model a cut-off input.
  // The file is then removed here; after a success, removing it is up to the caller.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) std::remove(path);
  return written ? path : "";
}

// llvm-mca's report on `body` for `cpu`.
Ran model_run(const std::string& tool, const std::string& cpu, const std::string& body) {
  const std::string path = input_file(body);
  if (path.empty()) {
    Ran ran;
    ran.why = "cannot make a file for its input";
    return ran;
  }
  const Ran ran = run_program(tool,
                              timeout,
                              {std::string("-mtriple=") + triple, "-mcpu=" + cpu,
                               "-iterations=" + std::to_string(iterations), path},
                              true);
  // The input is needed only while the tool runs, so it goes whether the run succeeded or not.
  std::remove(path.c_str());
  return ran;
}

// llvm-mca's figures for one form, run by itself, or why it has none.
Modelled model_form(const Model& model, const Form& form) {
  Modelled modelled;
  // The processor passed on is the one asked for, so "native" reaches llvm-mca as it is and is
  // resolved there.
  const Ran latency = model_run(model.tool, model.asked, model_text(form.latency_text));
  // The second loop is run only if the first one succeeded; otherwise the failed result is copied,
  // which spares a run that would add nothing to the reason given.
  const Ran throughput = latency.end == Ran::End::exited && latency.status == 0
                             ? model_run(model.tool, model.asked, model_text(form.throughput_text))
                             : latency;
  // Picks the latency run if that failed, else the throughput run, which may have succeeded; the
  // condition after the semicolon then sends it to the else branch.
  if (const Ran& failed =
          latency.status != 0 || latency.end != Ran::End::exited ? latency : throughput;
      failed.end != Ran::End::exited || failed.status != 0) {
    // A form the modelled processor lacks, such as AVX-512, or a run that failed.
    const std::string said = failed.err.empty() ? failed.out : failed.err;
    // The first line of what the tool said, from its errors before its output, is the reason when
    // it exited by itself. A run that said nothing or ended otherwise is described by failed_end.
    modelled.why = failed.end == Ran::End::exited && !said.empty() ? said.substr(0, said.find('\n'))
                                                                   : failed_end(failed, timeout);
  } else {
    modelled.latency = model_cycles(latency.out, iterations);
    modelled.throughput = model_cycles(throughput.out, iterations);
    if (!(modelled.latency > 0 && modelled.throughput > 0))
      modelled.why = "its report gives no Total Cycles";
  }
  return modelled;
}
#endif

}  // namespace

// Undoes by hand what the compiler does to an asm statement with operands: on x86-64, "(%[k]),
// %%xmm0" becomes "(%rdi), %xmm0". Only the first .rept block is written out, and text without a
// complete one is returned after the replacements alone.
std::string model_text(const char* body) {
  std::string text = body;
  replace_all(text, "%%", "%");
  replace_all(text, "%[k]", pointer);
  // A ".rept N ... .endr" written out N times: llvm-mca places the instructions of a repeated
  // block outside the code region around it, and so loses the region.
  const std::size_t rept = text.find(".rept");
  const std::size_t endr = text.find(".endr");
  if (rept == std::string::npos || endr == std::string::npos || endr < rept) return text;
  // The block starts on the line after .rept. A count that strtol cannot read gives 0, and the
  // text is then left as it stands.
  const std::size_t line = text.find('\n', rept);
  const long times = std::strtol(text.c_str() + rept + 5, nullptr, 10);
  if (line == std::string::npos || line > endr || times <= 0) return text;
  // With ".rept 3", a line "X" and ".endr", the block is "X" with its newline, and the result has
  // that line three times in place of the directives.
  const std::string block = text.substr(line + 1, endr - line - 1);
  std::string expanded = text.substr(0, rept);
  for (long i = 0; i < times; ++i) expanded += block;
  return expanded + text.substr(endr + 5);
}

// Cuts the report at each mark and reads each piece alone, so a region without a total gives 0
// instead of taking the next region's. The positions in the result thus stay those of the regions,
// which run_model relies on.
std::vector<double> region_cycles(const std::string& report, int runs) {
  std::vector<double> cycles;
  const std::string mark = "Code Region";
  for (std::size_t at = report.find(mark); at != std::string::npos;) {
    // For the last region this is npos, and the piece runs to the end of the report.
    const std::size_t next = report.find(mark, at + mark.size());
    cycles.push_back(model_cycles(report.substr(at, next - at), runs));
    at = next;
  }
  return cycles;
}

// The total covers `runs` passes through the body, each of kernel_per_round instructions. Were
// that 10, a total of 40,000 cycles over 1000 runs would give 40,000 / 10,000 = 4. A total that is
// absent, unreadable or not positive gives 0, which callers take as no figure.
double model_cycles(const std::string& report, int runs) {
  const std::size_t at = report.find("Total Cycles:");
  if (at == std::string::npos) return 0;
  const double total = std::strtod(report.c_str() + at + std::strlen("Total Cycles:"), nullptr);
  return total > 0 ? total / (static_cast<double>(runs) * kernel_per_round) : 0;
}

// Words before the key do no harm, and what follows the number after a space is cut off.
std::string llvm_version(const std::string& text) {
  const std::string version = after(text, "LLVM version");
  return version.substr(0, version.find(' '));
}

std::string host_cpu(const std::string& text) { return after(text, "Host CPU:"); }

#ifdef _WIN32
std::string find_model(const std::string&, const std::string& cpu, Model& model) {
  model.asked = cpu;
  model.why = "not available on Windows, where divbench-costs does not run llvm-mca";
  return "";
}

// Leaves `forms` empty, which the output takes as having no model figures to show.
void run_model(const std::vector<Form>&, Model&, void (*)(std::size_t, std::size_t)) {}
#else
std::string find_model(const std::string& given, const std::string& cpu, Model& model) {
  model.asked = cpu;
  // A named tool is checked here; those from PATH have passed the same check in candidates. A
  // failure goes into model.why and the return value stays "", because only an unknown processor
  // is a usage error.
  if (const std::string why = given.empty() ? "" : not_runnable(given); !why.empty()) {
    model.why = "llvm-mca (" + given + "): " + why;
    return "";
  }
  const std::vector<std::string> found =
      given.empty() ? candidates() : std::vector<std::string>{given};
  for (const std::string& tool : found) {
    const Ran ran = run_program(tool, timeout, {"--version"}, true);
    const std::string version = llvm_version(ran.out);
    // A tool must both end well and state a version. One found on PATH that does not is skipped
    // silently, while for a named one the reason is kept, as there is no other to fall back on.
    if (!failed_end(ran, timeout).empty() || version.empty()) {
      if (!given.empty())
        model.why = "llvm-mca (" + given + "): asked its --version, it " +
                    (failed_end(ran, timeout).empty() ? "did not say its LLVM version"
                                                      : failed_end(ran, timeout));
      continue;
    }
    // Compares with the best so far, so `model` must come in with no tool set.
    if (model.tool.empty() || newer(version, model.version)) {
      model.tool = tool, model.version = version;
      // The host's name comes from the same tool that is chosen, since another LLVM version may
      // know the processor by another name or not at all.
      model.cpu = cpu == "native" ? host_cpu(ran.out) : cpu;
    }
  }
  // A reason already set for a named tool is more exact than the general one, and is kept.
  if (model.tool.empty()) {
    if (model.why.empty())
      model.why = "no llvm-mca or llvm-mca-N on PATH; --llvm-mca=PATH names one";
    return "";
  }
  model.why.clear();
  // A processor llvm-mca does not know is one it ignores with a warning: asked before any
  // measurement, so that a misspelt name costs nothing.
  const Ran ran = model_run(model.tool, cpu, "nop\n");
  // The warning's wording is what is looked for; another failure of this small run is not reported
  // here, and would show again in the forms' own runs.
  if (ran.err.find("is not a recognized processor") != std::string::npos)
    return "llvm-mca (" + model.tool + ") does not know the processor '" + cpu + "'; '" +
           model.tool + " -mtriple=" + triple + " -mcpu=help' lists those it knows";
  return "";
}

void run_model(const std::vector<Form>& forms, Model& model,
               void (*progress)(std::size_t done, std::size_t total)) {
  // Without a tool, `forms` stays empty and the output leaves the model's columns out.
  if (model.tool.empty()) return;
  // Sized before any run, so that forms[i] belongs to the i-th form whatever order the batches
  // take.
  model.forms.assign(forms.size(), Modelled{});
  // One run of llvm-mca for each batch of forms that need the same processor feature, every
  // form's two loops a code region of it: a processor model that lacks the feature refuses
  // the whole input, and then that batch's forms run one at a time, so that each says why.
  std::vector<std::string> features;
  for (const Form& form : forms)
    if (std::find(features.begin(), features.end(), form.feature) == features.end())
      features.push_back(form.feature);
  std::size_t done = 0;
  for (const std::string& feature : features) {
    std::vector<std::size_t> batch;
    std::string input;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (forms[i].feature != feature) continue;
      batch.push_back(i);
      // Latency first, then throughput: the reading of the results below depends on this order.
      // The two are told apart by comparing the pointers, not the text.
      for (const char* body : {forms[i].latency_text, forms[i].throughput_text}) {
        // Each region named: llvm-mca 14 runs an unnamed region after .rept's into the next.
        const std::string name =
            " r" + std::to_string(i) + (body == forms[i].latency_text ? "-latency" : "-throughput");
        // The newlines around the body keep the markers on lines of their own even where the body
        // does not end in one.
        input +=
            "# LLVM-MCA-BEGIN" + name + "\n" + model_text(body) + "\n# LLVM-MCA-END" + name + "\n";
      }
    }
    const Ran ran = model_run(model.tool, model.asked, input);
    // A failed run gives an empty list, which cannot match the count below, as a batch holds at
    // least one form.
    const std::vector<double> cycles = ran.end == Ran::End::exited && ran.status == 0
                                           ? region_cycles(ran.out, iterations)
                                           : std::vector<double>{};
    // Two positive figures for each form are required before any is used; with one missing, the
    // rest could be assigned to the wrong forms.
    if (cycles.size() == 2 * batch.size() &&
        std::all_of(cycles.begin(), cycles.end(), [](double c) { return c > 0; })) {
      // The batch's k-th form owns figures 2k and 2k + 1: with three forms and six figures, the
      // second form takes cycles[2] and cycles[3].
      for (std::size_t k = 0; k < batch.size(); ++k)
        model.forms[batch[k]] = {cycles[2 * k], cycles[2 * k + 1], ""};
      done += batch.size();
      if (progress) progress(done, forms.size());
      continue;
    }
    // The slow way, with up to two runs a form, in which one unsupported form no longer costs the
    // others their figures.
    for (const std::size_t i : batch) {
      model.forms[i] = model_form(model, forms[i]);
      if (progress) progress(++done, forms.size());
    }
  }
}
#endif

}  // namespace costs
