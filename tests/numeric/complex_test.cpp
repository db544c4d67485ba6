/*
 * Checks the complex product, principal square root and modulus against values worked by hand,
 * mostly with exact equality, so a change in rounding or in the sign of a zero shows up as a
 * failure.
 */
#include "numeric/complex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using numeric::Complex;

TEST(Multiply, FormsBothPartsByTheWrittenRule) {
  EXPECT_EQ(numeric::multiply({1, 2}, {3, 4}), (Complex{-5, 10}));
  // (1 + 2^-30)(1 - 2^-30) - 1 keeps its 2^-60 only with an extended intermediate.
  const double e = std::ldexp(1.0, -30);
  const Complex product = numeric::multiply({1 + e, 1}, {1 - e, 1});
  EXPECT_EQ(product.re, -std::ldexp(1.0, -60));
  EXPECT_EQ(product.im, 2.0);
}

TEST(PrincipalSqrt, BranchesAndSigns) {
  struct Case {
    Complex z, root;
  };
  const Case cases[] = {
      {{4, 0}, {2, 0}},  {{-4, 0}, {0, 2}},   {{-4, -0.0}, {0, -2}}, {{0, 0}, {0, 0}},   {{3, 4}, {2, 1}},
      {{-3, 4}, {1, 2}}, {{-3, -4}, {1, -2}}, {{0, 2}, {1, 1}},      {{3, -4}, {2, -1}},
  };
  for (const Case& c : cases) {
    const Complex r = numeric::principal_sqrt(c.z);
    EXPECT_EQ(r, c.root) << c.z.re << "," << c.z.im << " gave " << r.re << "," << r.im;
    // Equality takes 0.0 and -0.0 as the same, so the sign bit is compared separately; on the
    // negative real axis, -4 + 0i gives 2i and -4 - 0i gives -2i.
    EXPECT_EQ(std::signbit(r.im), std::signbit(c.root.im)) << c.z.re << "," << c.z.im;
  }
}

TEST(Modulus, IsTheHypotenuse) {
  EXPECT_EQ(numeric::modulus({3, -4}), 5.0);
  EXPECT_EQ(numeric::modulus({1e300, 1e300}), std::hypot(1e300, 1e300));  // no overflow
}

}  // namespace
