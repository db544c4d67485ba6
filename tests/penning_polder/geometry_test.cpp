// Structure-factor means, asymmetry and polarization factors.
#include "penning_polder/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace penning_polder {
namespace {

// The two factors a and b, and the principal square root expected of their product.
struct MeanCase {
  Complex a, b, root;
};

// Roots worked by hand: (1 + 2i)^2 = -3 + 4i, (2 + i)^2 = 3 + 4i.
const MeanCase mean_cases[] = {
    {{3, 4}, {1, 0}, {2, 1}},      {{-3, 4}, {1, 0}, {1, 2}},
    {{-3, -4}, {1, 0}, {1, -2}},   {{0, 1}, {0, 1}, {0, 1}},  // i * i = -1 + 0i
    {{1, 0}, {-1, -0.0}, {0, -1}},                            // -1 - 0i: the root takes the sign of the negative zero
    {{0, 0}, {5, 5}, {0, 0}},
};

TEST(GeometricMean, PrincipalRootOfTheProduct) {
  for (const MeanCase& c : mean_cases) {
    const Complex root = geometric_mean(c.a, c.b);
    EXPECT_EQ(root.re, c.root.re) << c.a.re << "," << c.a.im << " x " << c.b.re << "," << c.b.im;
    EXPECT_EQ(root.im, c.root.im) << c.a.re << "," << c.a.im << " x " << c.b.re << "," << c.b.im;
    // The comparison above lets -0.0 pass for 0.0, so the sign bit is checked too. For 1 + 0i
    // times -1 - 0i both terms of the imaginary part are -0.0, and their sum keeps that sign,
    // which selects -i over i.
    EXPECT_EQ(std::signbit(root.im), std::signbit(c.root.im));
  }
}

TEST(Asymmetry, NinetyDegreesIsTheSymmetricTransmissionCase) {
  for (double tetab : {0.05, 0.2, 0.7}) {
    Geometry g;
    g.TETAB = tetab;
    derive_asymmetry(g, 90.0);
    // These comparisons are exact on purpose: ALPHA_T must be a true zero, not the residue of
    // about 6e-17 that cos(pi/2) leaves, so that both cosines are the same double and their ratio
    // is exactly 1.
    EXPECT_EQ(g.ALPHA_T, 0.0);
    EXPECT_EQ(g.GAMMA0, g.GAMMAH);
    EXPECT_EQ(g.B, 1.0);
    EXPECT_EQ(g.GAMMA0, std::cos(tetab));
  }
}

// The fields are set directly, without derive_asymmetry, so B need not be the ratio of the
// cosines. A negative B fails, however small, and so do two negative cosines; zeros of either sign
// and NaN pass.
TEST(Asymmetry, SignRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double GAMMA0, GAMMAH, B;
    bool consistent;
  };
  const Case cases[] = {
      {0.9, -0.9, -1.0, false},  // symmetric reflection
      {0.0, 0.5, 0.0, true},    {-0.0, 0.5, -0.0, true},
      {nan, nan, nan, true},    {0.9, -1e300, -std::numeric_limits<double>::denorm_min(), false},
      {-0.4, -0.5, 0.8, false},  // both negative: the beam enters through the exit face
      {-0.0, -0.5, 0.0, true},   // a cosine of zero is not negative
      {0.4, 0.5, 0.8, true},
  };
  for (const Case& c : cases) {
    Geometry g;
    g.GAMMA0 = c.GAMMA0;
    g.GAMMAH = c.GAMMAH;
    g.B = c.B;
    EXPECT_EQ(asymmetry_consistent(g), c.consistent) << c.GAMMA0 << " " << c.GAMMAH << " " << c.B;
  }
}

TEST(Asymmetry, AnglesOutsideZeroTo180DegreesTurnBothCosinesNegative) {
  for (double degrees : {-60.0, 240.0}) {
    Geometry g;
    g.TETAB = 0.1;
    derive_asymmetry(g, degrees);
    EXPECT_LT(g.GAMMA0, 0.0) << degrees;
    EXPECT_LT(g.GAMMAH, 0.0) << degrees;
    // Two negative cosines give a positive ratio, so the sign of B alone can't reveal these
    // angles; asymmetry_consistent has to look at the cosines as well.
    EXPECT_GT(g.B, 0.0) << degrees;
    EXPECT_FALSE(asymmetry_consistent(g)) << degrees;
  }
  Geometry g;
  g.TETAB = 0.1;
  derive_asymmetry(g, 60.0);
  EXPECT_TRUE(asymmetry_consistent(g));
}

TEST(PolarizationFactor, ByCode) {
  struct Case {
    std::int32_t code;
    double tetab;
    std::optional<double> factor;
  };
  // Code 1 gives 1 at either angle, code 2 the size of cos(2 tetab), and code 3 the mean of those
  // two: at tetab 1.0 that is 0.416 for code 2 and 0.708 for code 3. Other codes give no factor.
  const Case cases[] = {
      {1, 0.3, 1.0},
      {1, 1.2, 1.0},
      {2, 0.3, std::cos(0.6)},
      {2, 1.0, -std::cos(2.0)},  // cos 2 < 0: the factor is its size
      {3, 0.3, (std::cos(0.6) + 1) / 2},
      {3, 1.0, (-std::cos(2.0) + 1) / 2},
      {0, 0.3, std::nullopt},
      {4, 0.3, std::nullopt},
      {-1, 0.3, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> factor = polarization_factor(c.code, c.tetab);
    // This has to be an ASSERT: a missing factor ends the test here, before the dereference below
    // would read an empty optional.
    ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.code;
    if (c.factor) {
      EXPECT_DOUBLE_EQ(*factor, *c.factor) << c.code << " " << c.tetab;
    }
  }
}

}  // namespace
}  // namespace penning_polder
