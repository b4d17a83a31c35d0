// SPDX-License-Identifier: MIT
// The summary's whole work once its options are known: read the inputs, work out the figures,
// write them and the warnings. divbench-summary runs it on its FILEs; divbench-run runs the same
// code on the files its rounds wrote.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "summary/analysis.h"

namespace summary {

enum class Format { table, json, html };

// Reads each of `files` ("-": standard input, read only once), works out the figures as
// `options` say and writes them to `out` in `format`, and each warning to `err`. Messages name
// `program`. Returns the exit status: 0; 1 when an input cannot be read or `out` cannot be
// written; 2 for a malformed line, input without report lines, or runs that cannot be paired
// as asked (a usage error).
int summarise_files(const std::vector<std::string>& files, const Options& options, Format format,
                    std::FILE* out, std::FILE* err, const char* program);

}  // namespace summary
