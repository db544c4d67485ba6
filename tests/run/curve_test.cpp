// Extinction length by scaled division, and the branch conditions of a point.
#include "run/curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace run {
namespace {

struct ExtinctionCase {
  double N;
  Complex D;
  double length;  // Re(N / D) = N Re(D) / |D|^2, worked by hand
};

const ExtinctionCase extinction_cases[] = {
    {2, {1, 1}, 1},              // equal parts
    {25, {4, 3}, 4},             // |Im D| < |Re D|
    {25, {3, 4}, 3},             // |Im D| > |Re D|
    {25, {-4, 3}, -4},
    {3, {0, 2}, 0},              // purely imaginary
    {1e300, {1e300, 1e300}, 0.5},  // |D|^2 would overflow a double
};

TEST(ExtinctionLength, RealPartOfTheQuotient) {
  for (const ExtinctionCase& c : extinction_cases)
    EXPECT_EQ(extinction_length(c.N, c.D), c.length) << c.N << " / (" << c.D.re << "," << c.D.im << ")";
}

// With B = 0 a branch fails where its coordinate is 0: XP_IN = 0 for Y <= 0,
// XM_IN = 0 for Y >= 0. Its components stay at the 0 the clearing left,
// whatever the arrays held before.
TEST(CurvePoint, FailedBranchLeavesItsComponentsCleared) {
  Parameters p;
  p.y_min = -1.0;
  p.y_step = 1.0;
  p.thickness = 0.001;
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
    const Row row = compute_point(curve, i, p, g, m);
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
