// Point count of the Y grid, and the branch conditions of a point.
#include "run/curve.h"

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

// With B = 0 a branch fails where its coordinate is 0: XP_IN = 0 for Y <= 0,
// XM_IN = 0 for Y >= 0. Its components stay at the 0 the clearing left,
// whatever the arrays held before.
TEST(CurvePoint, FailedBranchLeavesItsComponentsCleared) {
  Parameters p;
  p.y_min = -1.0;
  p.y_step = 1.0;
  const double thickness_m = 0.001;
  Geometry g;
  g.B = 0.0;
  g.GAMMA0 = 1.0;
  g.MU = 100.0;
  Model m;  // BETA = 0: no bending, exit coordinates equal the entrance ones
  m.YSCALE = 1.0;
  Curve curve;
  curve.Reflectivity.fill(7.0);
  curve.c2.fill(7.0);
  curve.c3.fill(7.0);
  curve.c4.fill(7.0);
  clear_curve(curve, 2);
  struct Expect {
    bool minus, plus;
  };
  const Expect expect[] = {{true, false}, {false, false}, {false, true}};  // Y = -1, 0, 1
  for (std::int32_t i = 1; i <= 3; ++i) {
    const Row row = compute_point(curve, i, p, thickness_m, g, m);
    const Expect& e = expect[i - 1];
    EXPECT_EQ(row[3], static_cast<double>(i - 2));
    // Where a branch applies, its values are written, whatever they are (here W = 0 and B = 0 give NaN).
    EXPECT_EQ(row[7] != 0.0, e.minus) << "Reflectivity at point " << i;
    EXPECT_EQ(row[6] != 0.0, e.minus) << "c2 at point " << i;
    EXPECT_EQ(row[4] != 0.0, e.plus) << "c4 at point " << i;
    EXPECT_EQ(row[5] != 0.0, e.plus) << "c3 at point " << i;
  }
}

}  // namespace
}  // namespace run
