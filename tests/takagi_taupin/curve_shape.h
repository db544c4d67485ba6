/*
 * Sorts the samples by x through an index array, then measures the width between the outermost
 * half-peak crossings and integrates by trapezoids.
 */
#pragma once
// Peak, full width at half maximum and integral of a sampled curve, on any order of angles.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

namespace takagi_taupin::testing {

struct Shape {
  double peak = 0, fwhm = 0, integral = 0;
};

// Both spans must have the same length and hold at least one sample.
inline Shape shape_of(std::span<const double> x_in, std::span<const double> y_in) {
  std::vector<std::size_t> order(x_in.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x_in[a] < x_in[b]; });
  std::vector<double> x, y;
  for (std::size_t i : order) {
    x.push_back(x_in[i]);
    y.push_back(y_in[i]);
  }
  Shape s;
  s.peak = *std::max_element(y.begin(), y.end());
  const double half = s.peak / 2;
  // Outermost half-maximum crossings, interpolated.
  std::size_t first = 0, last = y.size() - 1;
  while (y[first] < half) ++first;
  while (y[last] < half) --last;
  // Between (1, 0.2) and (2, 0.6) with half = 0.4 the crossing is 1 + 0.2 * 1 / 0.4 = 1.5.
  const auto cross = [&](std::size_t i, std::size_t j) { return x[i] + (half - y[i]) * (x[j] - x[i]) / (y[j] - y[i]); };
  // Without a crossing on one side, the end sample bounds the width.
  const double left = first > 0 ? cross(first - 1, first) : x.front();
  const double right = last + 1 < y.size() ? cross(last, last + 1) : x.back();
  s.fwhm = right - left;
  for (std::size_t i = 1; i < x.size(); ++i) s.integral += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2;
  return s;
}

}  // namespace takagi_taupin::testing
