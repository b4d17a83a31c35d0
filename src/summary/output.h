// SPDX-License-Identifier: MIT
// divbench-summary's two forms of output: aligned tables for people, one JSON document for
// programs, whose keys the README lists.
#pragma once

#include <cstdio>

#include "analysis.h"

void write_table(const Figures& figures, std::FILE* out);
void write_json(const Figures& figures, std::FILE* out);
