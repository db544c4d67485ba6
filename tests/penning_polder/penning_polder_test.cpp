// Extinction length by scaled division.
#include "penning_polder/penning_polder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace penning_polder {
namespace {

struct ExtinctionCase {
  double N;
  Complex D;
  double length;  // Re(N / D) = N Re(D) / |D|^2, worked by hand
};

const ExtinctionCase extinction_cases[] = {
    {2, {1, 1}, 1},   // equal parts
    {25, {4, 3}, 4},  // |Im D| < |Re D|
    {25, {3, 4}, 3},  // |Im D| > |Re D|
    {25, {-4, 3}, -4},
    {3, {0, 2}, 0},                // purely imaginary
    {1e300, {1e300, 1e300}, 0.5},  // |D|^2 would overflow a double
};

TEST(ExtinctionLength, RealPartOfTheQuotient) {
  for (const ExtinctionCase& c : extinction_cases)
    EXPECT_EQ(extinction_length(c.N, c.D), c.length) << c.N << " / (" << c.D.re << "," << c.D.im << ")";
}

}  // namespace
}  // namespace penning_polder
