// SPDX-License-Identifier: MIT
#include "model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr int iterations = 1000;

#if defined(__x86_64__)
constexpr const char* pointer = "%rdi";
constexpr const char* triple = "x86_64-linux-gnu";
#elif defined(__i386__)
constexpr const char* pointer = "%edi";
constexpr const char* triple = "i686-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* pointer = "x11";
constexpr const char* triple = "aarch64-linux-gnu";
#else
constexpr const char* pointer = "a0";
constexpr const char* triple = "riscv64-linux-gnu";
#endif

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

}  // namespace

std::string model_text(const char* body) {
  std::string text = body;
  replace_all(text, "%%", "%");
  replace_all(text, "%[k]", pointer);
  return text;
}

double model_cycles(const std::string& report, int runs) {
  const std::size_t at = report.find("Total Cycles:");
  if (at == std::string::npos) return 0;
  const double total = std::strtod(report.c_str() + at + std::strlen("Total Cycles:"), nullptr);
  return total > 0 ? total / (static_cast<double>(runs) * kernel_per_round) : 0;
}

#ifdef _WIN32
std::vector<std::string> model_lines(const std::vector<Form>&, const std::string&) {
  return {"Model: not available on Windows, where divbench-costs does not run llvm-mca."};
}
#else
std::vector<std::string> model_lines(const std::vector<Form>& forms, const std::string& cpu) {
  std::vector<std::string> lines;
  char path[] = "/tmp/divbench-costs-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {"Model: cannot make a file for llvm-mca's input."};
  close(fd);
  // llvm-mca's report on one body and its exit status (127: the shell found no llvm-mca, -1:
  // it could not be run). The processor's name has been checked to hold letters, digits, '-',
  // '_' and '.' alone, and the path is mkstemp's.
  const auto run = [&](const char* body, std::string& report) {
    report.clear();
    std::FILE* input = std::fopen(path, "w");
    if (!input) return -1;
    std::fputs(model_text(body).c_str(), input);
    std::fclose(input);
    const std::string command = std::string("llvm-mca -mtriple=") + triple + " -mcpu=" + cpu +
                                " -iterations=" + std::to_string(iterations) + " " + path + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      report.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const Form& form : forms) {
    std::string latency, throughput;
    const int first = run(form.latency_text, latency);
    const int second = first == 0 ? run(form.throughput_text, throughput) : first;
    if (first < 0 || first == 127 || second < 0 || second == 127) {
      lines.assign(1, "Model: none (llvm-mca is not installed, or would not run).");
      break;
    }
    char line[240];
    if (first != 0 || second != 0) {  // a form the modelled processor lacks, such as AVX-512
      const std::string& report = first != 0 ? latency : throughput;
      std::snprintf(line, sizeof line, "Model (llvm-mca, %s): %s not modelled: %s", cpu.c_str(),
                    form.name, report.substr(0, report.find('\n')).c_str());
    } else {
      std::snprintf(line, sizeof line, "Model (llvm-mca, %s): %s latency %.2f, throughput %.2f",
                    cpu.c_str(), form.name, model_cycles(latency, iterations),
                    model_cycles(throughput, iterations));
    }
    lines.push_back(line);
  }
  std::remove(path);
  return lines;
}
#endif
