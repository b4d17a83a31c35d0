// SPDX-License-Identifier: MIT
// A fuzz target for divbench-summary's whole work: the first byte of an input chooses the
// options (--compare, --histogram, the format, --paired or --unpaired, a threshold of 0), the
// rest is one to three files' bytes, split at NUL bytes. Every run must end with a status of 0,
// 1 or 2 and, when it succeeds, write output of bounded size in which no figure is NaN or
// infinite: the words nan and inf appear only where the input itself holds them.
//
// Built with libFuzzer (clang++ -fsanitize=fuzzer) by bench/summary_fuzz.sh, which fuzzes for a
// given time; built without it, its main replays the files named on its command line, as the
// test suite replays the seed corpus in tests/summary_corpus/.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "summary/summarise.h"

using namespace summary;

namespace {

// Whether `word` stands in `text` as a word of its own, in any case.
bool has_word(std::string_view text, std::string_view word) {
  const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(text[at + k])) == word[k];
    if (same && (at == 0 || !letter(text[at - 1])) &&
        (at + word.size() == text.size() || !letter(text[at + word.size()])))
      return true;
  }
  return false;
}

std::string scratch_directory() {
  char pattern[] = "/tmp/divbench-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) std::abort();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string directory = scratch_directory();
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> files;
  for (std::size_t start = 0; files.size() < 3;) {
    const std::size_t end = std::min(rest.find('\0', start), rest.size());
    const std::string name = directory + "/input" + std::to_string(files.size());
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(rest.data() + start, 1, end - start, file);
    std::fclose(file);
    files.push_back(name);
    if (end == rest.size()) break;
    start = end + 1;
  }
  Options options;
  options.compare = (choice & 1) && files.size() > 1;
  options.histogram = choice & 2;
  const Format format = (choice >> 2) % 3 == 0   ? Format::table
                        : (choice >> 2) % 3 == 1 ? Format::json
                                                 : Format::html;
  if (options.compare && (choice & 16)) options.pairing = Pairing::paired;
  if (options.compare && (choice & 32)) options.pairing = Pairing::unpaired;
  if (choice & 64) options.threshold = 0;

  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  std::FILE* err = std::fopen("/dev/null", "w");
  if (!out || !err) std::abort();
  const int status = summarise_files(files, options, format, out, err, "divbench-summary");
  std::fclose(out);
  std::fclose(err);
  const std::string_view written(text, length);
  if (status < 0 || status > 2) std::abort();
  // The page's plots and tables are bounded whatever the number of runs.
  if (status == 0 && written.size() > 64 * size + (4 << 20)) std::abort();
  for (const std::string_view word : {"nan", "inf", "infinity"})
    if (status == 0 && has_word(written, word) && !has_word(rest, word)) {
      std::fprintf(stderr, "summary_fuzz: the output holds %.*s:\n%.*s\n",
                   static_cast<int>(word.size()), word.data(), static_cast<int>(written.size()),
                   written.data());
      std::abort();
    }
  std::free(text);
  return 0;
}

#ifndef DIVBENCH_LIBFUZZER
// Replays every file named on the command line: the seed corpus, or any input the fuzzer kept.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::FILE* in = std::fopen(argv[i], "rb");
    if (!in) {
      std::perror(argv[i]);
      return 1;
    }
    std::vector<std::uint8_t> bytes;
    for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(in);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%d inputs replayed\n", argc - 1);
  return 0;
}
#endif
