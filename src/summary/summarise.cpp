// SPDX-License-Identifier: MIT
#include "summary/summarise.h"

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "summary/output.h"
#include "summary/reports.h"

namespace summary {

namespace {

int fail(std::FILE* err, const char* program, int status, const std::string& message) {
  std::fprintf(err, "%s: %s\n", program, message.c_str());
  return status;
}

}  // namespace

int summarise_files(const std::vector<std::string>& files, const Options& options, Format format,
                    std::FILE* out, std::FILE* err, const char* program) {
#ifdef _WIN32
  // Windows' C runtime opens stdin in text mode, which would end the input at a Ctrl-Z and
  // change CRLF: read it as the bytes it holds, like every FILE. Output stays text: CRLF.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  // One group per FILE to compare, otherwise all inputs pooled in one. The whole input is read
  // before anything is written, so that bad input never leaves half a table.
  std::vector<Group> groups(options.compare ? files.size() : 1);
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool is_stdin = files[i] == "-";
    Input& input = inputs.emplace_back();
    input.name = is_stdin ? "stdin" : files[i];
    Group& group = groups[options.compare ? i : 0];
    if (options.compare) group.file = input.name;
    std::FILE* in = is_stdin ? stdin : std::fopen(files[i].c_str(), "rb");
    if (!in) return fail(err, program, 1, input.name + ": " + std::strerror(errno));
    BadLine bad;
    const bool parsed = read_reports(in, group, input, bad);
    const int read_error = std::ferror(in) ? errno : 0;
    if (!is_stdin) std::fclose(in);
    if (read_error) return fail(err, program, 1, input.name + ": " + std::strerror(read_error));
    if (!parsed)
      return fail(err, program, 2,
                  input.name + ":" + std::to_string(bad.line) + ": " + bad.what + ": \"" +
                      shown(bad.text) + "\"");
    if (options.compare && group.series.empty())
      return fail(err, program, 2, input.name + ": no report lines");
  }
  if (groups.front().series.empty()) return fail(err, program, 2, "no report lines in the input");

  Options asked = options;
  asked.for_page = format == Format::html;
  Figures figures;
  if (const auto wrong = analyse(groups, std::move(inputs), asked, figures)) {
    std::fprintf(err, "%s: %s\nTry '%s --help'.\n", program, wrong->c_str(), program);
    return 2;
  }
  (format == Format::json   ? write_json
   : format == Format::html ? write_html
                            : write_table)(figures, out);
  write_warnings(figures, err, program);
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  return fail(err, program, 1, std::string("cannot write the summary: ") + std::strerror(errno));
}

}  // namespace summary
