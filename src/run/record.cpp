// SPDX-License-Identifier: MIT
#include "run/record.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "launch/judge.h"
#include "run/json_value.h"
#include "runs_file/runs_file.h"

namespace run {

using namespace launch;

using namespace summary;
using namespace machine;

namespace {

// The path's components, last first.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // The added "/" ends the last component, so it is stored like the others. Empty parts and "."
  // are dropped while ".." stays: "./gcc//divbench" gives {"divbench", "gcc"}.
  for (const char c : path + "/") {
    if (c == '/' || c == '\\') {
      if (!part.empty() && part != ".") parts.insert(parts.begin(), part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// Returns false with errno set, which make_run_directory reads straight afterwards, so nothing
// that may change errno belongs between the two.
bool make_directory(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

}  // namespace

// Works in two passes, as the ends can only be compared once every path is split and its ".exe" is
// off. Then each path takes one more component at a time until its end is its own: beside
// clang/release/divbench, gcc/release/divbench tries "divbench" and "release-divbench" and settles
// on "gcc-release-divbench".
std::vector<std::string> names_of(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> parts;
  for (const std::string& path : paths) {
    parts.push_back(components(path));
    // Each path must have at least one component here, as front() needs one; "" and "/" have none.
    std::string& file = parts.back().front();  // a Windows program's name is without its .exe
    if (file.size() > 4 && (file.ends_with(".exe") || file.ends_with(".EXE")))
      file.resize(file.size() - 4);
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string name;
    bool alone = false;
    // A path that is itself the end of another runs out of components before it is alone and keeps
    // its full name: "divbench" beside "gcc/divbench" stays "divbench", and the other becomes
    // "gcc-divbench".
    for (std::size_t k = 1; k <= parts[i].size() && !alone; ++k) {
      name.clear();
      // The components are stored last first, so counting j down from k - 1 to 0 puts them back in
      // the path's order.
      for (std::size_t j = k; j-- > 0;) name += (name.empty() ? "" : "-") + parts[i][j];
      const auto end = [&](const std::vector<std::string>& other) {
        return other.size() >= k &&
               std::equal(parts[i].begin(), parts[i].begin() + static_cast<std::ptrdiff_t>(k),
                          other.begin());
      };
      alone = std::none_of(parts.begin(), parts.end(), [&](const std::vector<std::string>& other) {
        // Paths with the same components are not held against each other: no length could tell
        // them apart, and the name would grow to the whole path for nothing. The numbering below
        // deals with repeats.
        return &other != &parts[i] && other != parts[i] && end(other);
      });
    }
    if (std::count(paths.begin(), paths.end(), paths[i]) > 1) {  // numbered in order
      name += '-';
      name += std::to_string(
          std::count(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(i) + 1, paths[i]));
    }
    names.push_back(name);
  }
  return names;
}

// The checks go from the document as a whole to the one number, and the first that fails sets
// `why` and returns "". On success `why` is left as it was.
std::string divider_of_costs(const std::string& json, const std::string& division,
                             std::string& why) {
  const std::optional<JsonValue> document = parse_json(json);
  const auto text_of = [](const JsonValue* v) {
    // A missing member and one that is not a string both read as "", so the comparisons below need
    // no null checks of their own.
    return v && v->kind == JsonValue::Kind::string ? v->string : std::string();
  };
  if (!document || document->kind != JsonValue::Kind::object) {
    why = "its JSON document cannot be read";
    return "";
  }
  if (text_of(document->member("program")) != "divbench-costs") {
    why = "its JSON document is not divbench-costs's";
    return "";
  }
  if (const std::string named = text_of(document->member("divider")); named != division) {
    why = "its JSON document names " + (named.empty() ? "no division" : quoted(named)) +
          " as the passes', not " + division;
    return "";
  }
  // The divider on the passes' own operands, where the document has it; else its row's, on
  // fixed operands, as older versions give only that.
  const JsonValue* forms = document->member("forms");
  const JsonValue* figure = nullptr;
  if (const JsonValue* grid = document->member("passes_operands");
      grid && grid->kind == JsonValue::Kind::object && grid->member("median") &&
      grid->member("median")->kind == JsonValue::Kind::number)
    figure = grid->member("median");
  // `!figure` keeps a median already found in "passes_operands", and otherwise lets the first
  // matching form that has a median win.
  if (forms && forms->kind == JsonValue::Kind::array)
    for (const JsonValue& form : forms->items)
      if (const JsonValue* throughput = form.member("throughput");
          throughput && !figure && text_of(form.member("form")) == division)
        figure = throughput->member("median");
  // The median taken from a form has not had its kind checked yet, unlike the one from
  // "passes_operands", so this test covers both a missing figure and one that is not a number.
  if (!figure || figure->kind != JsonValue::Kind::number) {
    why = "its JSON document gives no reciprocal throughput of " + division;
    return "";
  }
  // Both bounds are themselves accepted. isfinite is needed for NaN, which compares false with 0.5
  // and with 100 and would otherwise pass.
  if (!std::isfinite(figure->number) || figure->number < 0.5 || figure->number > 100) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", figure->number);
    why = "its reciprocal throughput of " + division + ", " + text +
          " cycles, is not from 0.5 to 100 cycles";
    return "";
  }
  return runs_file::divider_value(division, figure->number);
}

// make_run_directory takes its stamp from text of this shape by dropping '-', ':' and 'Z' and
// replacing 'T', so a change of format here changes the directories' names too.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Falls back to the path as given when it cannot be resolved. On POSIX that includes a path that
// does not exist, and symbolic links are followed, so the result can name another file than the
// one typed.
std::string absolute(const std::string& path) {
#ifdef _WIN32
  char full[4096];
  return _fullpath(full, path.c_str(), sizeof full) ? std::string(full) : path;
#else
  // With a null buffer realpath allocates the result, which is ours to free once copied.
  char* full = realpath(path.c_str(), nullptr);
  if (!full) return path;
  std::string text = full;
  std::free(full);
  return text;
#endif
}

std::string join(const std::string& directory, const std::string& name) {
#ifdef _WIN32
  return directory + "\\" + name;
#else
  return directory + "/" + name;
#endif
}

// `directory` is also an output: when it comes in as "", it leaves holding the name that was made,
// suffix included.
std::string make_run_directory(std::string& directory, const std::string& started) {
  if (directory.empty()) {
    std::string stamp = started;  // divbench-runs-YYYYMMDD-HHMMSS
    // "2026-12-20T13:05:09Z" becomes "20261220T130509" here, and "20261220-130509" after the
    // replace below.
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(),
                               [](char c) { return c == '-' || c == ':' || c == 'Z'; }),
                stamp.end());
    std::replace(stamp.begin(), stamp.end(), 'T', '-');
    directory = "divbench-runs-" + stamp;
    // A second run within the same second finds the name taken and tries "-2", "-3" and so on up
    // to "-99". An error other than EEXIST ends the search at once, since another name would not
    // help.
    for (int again = 2; !make_directory(directory); ++again) {
      if (errno != EEXIST || again > 99) return std::strerror(errno);
      directory = "divbench-runs-" + stamp + "-" + std::to_string(again);
    }
    return "";
  }
  if (!make_directory(directory) && errno != EEXIST) return std::strerror(errno);
  // EEXIST is also what mkdir reports when the name belongs to an ordinary file, so the type has
  // to be looked at before the directory is accepted.
  struct stat made;
  if (stat(directory.c_str(), &made) != 0) return std::strerror(errno);
  if (!(made.st_mode & S_IFDIR)) return std::strerror(ENOTDIR);
  return "";
}

bool is_directory(const std::string& path) {
  struct stat found;
  return stat(path.c_str(), &found) == 0 && (found.st_mode & S_IFDIR);
}

// The system refuses to remove a directory with anything in it, and the result is ignored, so
// calling this on one that holds files leaves them there.
void remove_directory(const std::string& path) {
#ifdef _WIN32
  _rmdir(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

std::FILE* create_new(const std::string& path) {
#ifdef _WIN32
  // Binary mode keeps "\n" as one byte. append() counts the bytes of its text and cut_back()
  // truncates to that count, so a translation to "\r\n" would put the two out of step.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0644);
  std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
  // O_EXCL makes the test for an existing file and the creation a single step, so two runners
  // cannot both get the same file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
#endif
  // Unbuffered: each text the runner writes goes to the file in one write, and one that fails
  // leaves nothing behind in a buffer to come out later.
  if (file) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::FILE* scratch_file() {
#ifdef _WIN32
  // The C runtime's tmpfile() names its files in the drive's root, one after another from the
  // same start in every process, and under Wine a name that the runner before just deleted can
  // be refused: a unique name in the temporary directory, deleted when closed ("D").
  char directory[MAX_PATH + 1], path[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  // GetTempPathA returns the length it needs when the buffer is too small, hence the upper bound.
  // With 0 as its number, GetTempFileNameA picks a unique name and creates the file, which fopen
  // then opens again.
  if (length == 0 || length > MAX_PATH || !GetTempFileNameA(directory, "dvb", 0, path))
    return nullptr;
  return std::fopen(path, "w+bD");
#else
  return std::tmpfile();
#endif
}

std::string finding_lines(const std::vector<Check>& checks) {
  std::string lines;
  for (const Check& c : checks) lines += runs_file::finding_line(c.key, c.found, c.warning);
  return lines;
}

std::string header_lines(const Run& run, const Program& program, const std::string& build) {
  using runs_file::line;
  const Plan& plan = run.plan;
  char number[64];
  std::string stop =
      line("stop-rounds", std::to_string(plan.runs) + (plan.fixed ? "" : " at most"));
  // Written as the fraction itself, "0.01", where stop_rule gives the same value in percent,
  // "+-1%".
  if (plan.precision > 0) {
    std::snprintf(number, sizeof number, "%g", plan.precision);
    stop += line("stop-precision", number);
  }
  if (plan.max_time > 0) {
    std::snprintf(number, sizeof number, "%g s", plan.max_time);
    stop += line("stop-max-time", number);
  }
  // The rounds' sentence is for people; the warm-up count that the order's draws start from has
  // a key of its own.
  return line("divbench-run", DIVBENCH_VERSION) + line(runs_file::run_id, run.run_id) +
         line("started", run.started) +
         (run.sessions > 1 ? line(runs_file::session, std::to_string(run.session) + " of " +
                                                          std::to_string(run.sessions))
                           : "") +
         line(runs_file::seed, std::to_string(plan.seed)) +
         line("program", absolute(program.path)) + line("name", program.name) +
         line(runs_file::build, build) + line("cpu-model", run.machine.cpu_model) +
         line(runs_file::pinned_cpu, std::to_string(run.pinned_cpu)) +
         line("kernel", run.machine.kernel) +
         line(runs_file::rounds,
              stop_rule(plan) + " after " + std::to_string(plan.warmup) + " warm-up rounds") +
         line(runs_file::warmup, std::to_string(plan.warmup)) + stop + finding_lines(run.checks);
}

std::string stop_rule(const Plan& plan) {
  char text[160];
  const std::string most = std::to_string(plan.runs);
  // Precision is tested first because its sentence can also carry a time limit: 0.01, 90 s and
  // 1000 rounds give "rounds until every interval is within +-1%, for at most 90 s, at most 1000".
  // The temporary strings behind the c_str() calls live until snprintf returns.
  if (plan.precision > 0)
    std::snprintf(text, sizeof text, "rounds until every interval is within +-%g%%%s%s%s",
                  plan.precision * 100, plan.max_time > 0 ? ", for at most " : "",
                  plan.max_time > 0 ? seconds_text(plan.max_time).c_str() : "",
                  (", at most " + most).c_str());
  else if (plan.max_time > 0 && plan.fixed)
    std::snprintf(text, sizeof text, "%s rounds or %s, whichever comes first", most.c_str(),
                  seconds_text(plan.max_time).c_str());
  else if (plan.max_time > 0)
    std::snprintf(text, sizeof text, "rounds for %s, at most %s",
                  seconds_text(plan.max_time).c_str(), most.c_str());
  else
    std::snprintf(text, sizeof text, "%s rounds", most.c_str());
  return text;
}

std::string ending_lines(const Outcome& outcome, double runner_cpu_seconds,
                         const std::vector<Check>& during) {
  using runs_file::line;
  char own[64];
  std::snprintf(own, sizeof own, "%.3f s", runner_cpu_seconds);
  // The end time is read at this call, so the lines should be made as soon as the rounds are over.
  std::string lines = line("ended", utc_now()) +
                      line("whole-rounds", std::to_string(outcome.rounds)) +
                      line("stopped", outcome.stopped) + line("runner-cpu", own);
  if (outcome.interrupted)
    lines += line("interrupted", "signal " + std::to_string(outcome.interrupted));
  if (!outcome.fault.empty()) lines += line("fault", outcome.fault);
  return lines + finding_lines(during);
}

std::optional<std::string> build_warning(const std::string& name, const std::string& build) {
  if (build == "unknown")
    return name +
           " is of build unknown: it was not built by this project's CMake, so how it was"
           " built is not recorded; build it with the project's CMake to know";
  // The separators on both sides make this match a whole field, so a build type that merely
  // contains the word, such as RelWithDebInfo, is not caught.
  if (build.find("; Debug;") != std::string::npos)
    return name +
           " is a Debug build: its timings mean nothing; measure an optimised build"
           " (cmake --preset release)";
  return std::nullopt;
}

std::string append(Program& program, const std::string& text) {
  if (std::fputs(text.c_str(), program.file) < 0 || std::fflush(program.file) != 0 ||
      std::ferror(program.file))
    return std::strerror(errno);
  // Moves on only after the write has succeeded, so after a failure it still marks the end of the
  // last good text, where cut_back() cuts. The text must hold no zero byte: fputs would stop there
  // while size() counts past it.
  program.whole += static_cast<long long>(text.size());
  return "";
}

void cut_back(Program& program) {
  // append() also tests ferror(), so an error flag left set would make every later append to this
  // file fail.
  std::clearerr(program.file);
#ifdef _WIN32
  _chsize_s(_fileno(program.file), program.whole);
#else
  if (ftruncate(fileno(program.file), static_cast<off_t>(program.whole)) != 0) return;
#endif
  // Truncating does not move the file position. Without the seek the next write would land at the
  // old offset and leave a gap of zero bytes before it.
  std::fseek(program.file, 0, SEEK_END);
}

}  // namespace run
