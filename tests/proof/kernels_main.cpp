// SPDX-License-Identifier: MIT
// divbench-costs's kernels alone, as the matrix of compilers and the faulty builds check them:
// each kernel run once, so that every one is linked in and reached.
#include "costs/kernels.h"

int main() {
  unsigned long long ticks = addition_chain(1);
  for (const Form& form : forms_here()) ticks += form.latency(1) + form.throughput(1);
  return ticks == 0;
}
