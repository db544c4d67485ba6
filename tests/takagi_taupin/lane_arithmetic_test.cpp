// The lanes' own exponential, logarithm, sine and cosine against the C library's, over the
// arguments the slabs and the error control give them, and past their reach.
#include "takagi_taupin/lane_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace takagi_taupin::lane_math {
namespace {

// Arguments spread over [-limit, limit], four at a time, with the ends and zero among them.
std::vector<V> spread(double limit, int count) {
  std::vector<V> out;
  for (int i = 0; i < count; ++i) {
    V v;
    for (int l = 0; l < lanes; ++l) {
      const double u = static_cast<double>(i * lanes + l) / (count * lanes - 1);  // 0 … 1
      v[l] = limit * (2.0 * u - 1.0) * std::fabs(2.0 * u - 1.0);                  // dense near zero
    }
    out.push_back(v);
  }
  return out;
}

TEST(LaneArithmetic, ExponentialSineAndCosineHoldFifteenDigits) {
  for (const V x : spread(700.0, 2000)) {
    const V e = exp_of(x);
    for (int l = 0; l < lanes; ++l)
      EXPECT_LT(std::fabs(e[l] / std::exp(x[l]) - 1.0), 5e-16) << x[l];  // two units in the last place
  }
  for (const V x : spread(5e5, 4000)) {  // 2¹⁹ and a little beyond: past it the lanes take std's
    V s, c;
    sin_cos_of(x, s, c);
    for (int l = 0; l < lanes; ++l) {
      if (!(std::fabs(x[l]) <= 0x1p19)) continue;
      // The argument's own rounding, about |x| 1e-16, is the same for both.
      EXPECT_LT(std::fabs(s[l] - std::sin(x[l])), 3e-16) << x[l];
      EXPECT_LT(std::fabs(c[l] - std::cos(x[l])), 3e-16) << x[l];
    }
  }
}

TEST(LaneArithmetic, LogarithmHoldsFifteenDigitsAndFallsBackOutsideTheNormalRange) {
  for (const V u : spread(1.0, 3000)) {
    V x;
    for (int l = 0; l < lanes; ++l) x[l] = std::exp(700.0 * u[l]);  // 1e-304 … 1e304
    const V got = log_of(x);
    for (int l = 0; l < lanes; ++l)
      EXPECT_LE(std::fabs(got[l] - std::log(x[l])), 4.5e-16 * std::max(1.0, std::fabs(std::log(x[l])))) << x[l];
  }
  const V odd{0.0, 1e-310, INFINITY, -1.0};
  const V got = log_of(odd);
  EXPECT_EQ(got[0], -INFINITY);
  EXPECT_EQ(got[1], std::log(1e-310));
  EXPECT_EQ(got[2], INFINITY);
  EXPECT_TRUE(std::isnan(got[3]));
}

}  // namespace
}  // namespace takagi_taupin::lane_math
