// SPDX-License-Identifier: MIT
// The order of divbench-run's rounds, which its files record and the summary checks against the
// seed their header gives.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace summary {

// The order of a round: 0 to n - 1 shuffled by `random` (Fisher and Yates, from the raw output of
// the 64-bit Mersenne twister, which the standard defines: the same orders on every system).
inline std::vector<std::size_t> round_order(std::size_t n, std::mt19937_64& random) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t i = n; i > 1; --i) {
    const auto k = static_cast<std::size_t>(random() % i);
    std::swap(order[i - 1], order[k]);
  }
  return order;
}

}  // namespace summary
