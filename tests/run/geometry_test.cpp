// Point count, structure-factor means, asymmetry and polarization factors.
#include "run/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace run {
namespace {

struct CountCase {
  double y_min, y_max, y_step;
  std::int32_t NTOT;
};

// Worked by hand on the exact values of the doubles, truncated toward zero.
const CountCase count_cases[] = {
    {-15, 25, 0.1, 400},                  // 400.99999999999997780
    {-15, 25, 0.10000000149011612, 400},  // 400.99999403953552
    {-100, 99.9, 0.1, 1999},              // 1999.99999999999994588
    {-100, 100, 0.1, 2000},               // 2000.99999999999988898
    {25, -15, 0.1, -398},                 // -398.99999999999997780
    {5, 4.95, 0.1, 0},                    // 0.5000000000000018
    {0, 1, -0.5, -1},
    {0, 2147483646, 1, 2147483647},
    {0, 2147483647, 1, INT32_MIN},  // 2^31 does not fit
    {0, -2147483650.0, 1, INT32_MIN},
    {-15, 25, 0, INT32_MIN},  // infinite
    {0, 0, 0, INT32_MIN},     // not a number
    {std::numeric_limits<double>::quiet_NaN(), 1, 1, INT32_MIN},
    {0, 1, 1e-300, INT32_MIN},
};

TEST(PointCount, TruncatesTheExtendedQuotient) {
  for (const CountCase& c : count_cases)
    EXPECT_EQ(point_count(c.y_min, c.y_max, c.y_step), c.NTOT) << c.y_min << " " << c.y_max << " " << c.y_step;
}

TEST(PointCount, DecimalStepWouldGainAPointInDoubleArithmetic) {
  // What makes the first case above sharp: the quotient rounded to double is 400 exactly.
  volatile double quotient = (25.0 - -15.0) / 0.1;
  EXPECT_EQ(static_cast<std::int32_t>(quotient + 1.0), 401);
}

struct MeanCase {
  Complex a, b, root;
};

// Roots worked by hand: (1 + 2i)^2 = -3 + 4i, (2 + i)^2 = 3 + 4i.
const MeanCase mean_cases[] = {
    {{3, 4}, {1, 0}, {2, 1}},
    {{-3, 4}, {1, 0}, {1, 2}},
    {{-3, -4}, {1, 0}, {1, -2}},
    {{0, 1}, {0, 1}, {0, 1}},    // i * i = -1 + 0i
    {{1, 0}, {-1, -0.0}, {0, -1}},  // -1 - 0i: the root takes the sign of the negative zero
    {{0, 0}, {5, 5}, {0, 0}},
};

TEST(GeometricMean, PrincipalRootOfTheProduct) {
  for (const MeanCase& c : mean_cases) {
    const Complex root = geometric_mean(c.a, c.b);
    EXPECT_EQ(root.re, c.root.re) << c.a.re << "," << c.a.im << " x " << c.b.re << "," << c.b.im;
    EXPECT_EQ(root.im, c.root.im) << c.a.re << "," << c.a.im << " x " << c.b.re << "," << c.b.im;
    EXPECT_EQ(std::signbit(root.im), std::signbit(c.root.im));
  }
}

TEST(Asymmetry, NinetyDegreesIsTheSymmetricTransmissionCase) {
  for (double tetab : {0.05, 0.2, 0.7}) {
    Geometry g;
    g.TETAB = tetab;
    derive_asymmetry(g, 90.0);
    EXPECT_EQ(g.ALPHA_T, 0.0);
    EXPECT_EQ(g.GAMMA0, g.GAMMAH);
    EXPECT_EQ(g.B, 1.0);
    EXPECT_EQ(g.GAMMA0, std::cos(tetab));
  }
}

TEST(Asymmetry, SignRule) {
  Geometry g;
  g.TETAB = 0.2;
  derive_asymmetry(g, 0.0);  // symmetric reflection
  EXPECT_NEAR(g.B, -1.0, 1e-15);
  EXPECT_FALSE(asymmetry_consistent(g.B));
  EXPECT_TRUE(asymmetry_consistent(0.0));
  EXPECT_TRUE(asymmetry_consistent(-0.0));
  EXPECT_TRUE(asymmetry_consistent(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(asymmetry_consistent(-std::numeric_limits<double>::denorm_min()));
}

TEST(PolarizationFactor, ByCode) {
  struct Case {
    std::int32_t code;
    double tetab;
    std::optional<double> factor;
  };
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
    ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.code;
    if (c.factor) {
      EXPECT_DOUBLE_EQ(*factor, *c.factor) << c.code << " " << c.tetab;
    }
  }
}

}  // namespace
}  // namespace run
