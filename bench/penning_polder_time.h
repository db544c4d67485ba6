#pragma once
// The reference every Takagi–Taupin figure is printed beside: the Penning–Polder
// curve of the same setup at the same points, the fastest of 200 repetitions, s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "model/curve.h"

inline double penning_polder_seconds(const model::Derived& d, const std::vector<double>& y) {
  std::vector<double> total(y.size());
  double best = 1e300;
  for (int rep = 0; rep < 200; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    model::fill_curve(d, y, {.total = total});
    benchmark::DoNotOptimize(total.data());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
