/*
 * Checks the compute call of crystal_fh against structure factors worked out again here from the
 * fixtures' numbers. The helper `compute` makes two calls: read_text loads a data text with flag
 * -1, then a call with flag 0 supplies energy and angle and works on the data the first one left
 * behind. Both run under `watch`, which hands back the return value, the console lines and the
 * status of an ended run, while the numbers arrive in Outputs. Outputs starts at marker values, so
 * a field the call did not write can be told apart.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "crystal_harness.h"

namespace {

using namespace crystal_testing;
using testing_support::TempDir;

// Divided by an energy it gives the lambda of sin(theta)/lambda. The constant tocm is 1e-8 times
// as large and gives the lambda used in K.
constexpr double toangs = 12398.418757279404;
constexpr double tocm = 0.00012398418757279405;
constexpr double pi = 3.141592653589793;

// Loads `text`, then makes one compute call with the caller's RN.
Seen compute(const std::string& text, double energy, double theta, double rn, Outputs& o) {
  TempDir dir;
  // The loading call gets its own Outputs, so whatever it writes cannot pass for a result of the
  // compute call.
  Outputs loaded;
  const Seen read = read_text(dir, text, loaded);
  // ADD_FAILURE rather than an ASSERT, which would need a function returning void.
  if (read.ended != -1 || !read.console.empty()) ADD_FAILURE() << "the fixture did not load";
  // RN goes in and comes out: the tests pass -1 to ask for the file's value, and otherwise expect
  // their own back.
  o.RN = rn;
  return watch([&] { return crystal_fh(0, padded(""), energy, theta, o); });
}

// The whole text must be a number. from_chars skips no leading blanks, so a stray one at either
// end is reported too.
double parsed(const std::string& text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) ADD_FAILURE() << "not a number: " << text;
  return value;
}

// The tolerance is relative to the expected part. A tolerance of 0, or an expected 0, therefore
// demands exact equality.
void expect_close(const Complex& got, const Complex& want, double tolerance) {
  EXPECT_NEAR(got.re, want.re, tolerance * std::fabs(want.re)) << "real part";
  EXPECT_NEAR(got.im, want.im, tolerance * std::fabs(want.im)) << "imaginary part";
}

// With unit factors and theta = 0: f0 = c + a = 13, F_H = F_HBAR = (f0 + f', f''),
// F_0 = (Z + f', f'') with Z = 14, psi = K F with K = lambda^2 RN / pi.
TEST(CrystalCompute, OneUnitKindAtGridPointsAndBetween) {
  struct Case {
    double energy, rn_in, f1, f2, rn_used;
  };
  // Halfway values are plain means: at 8500, f' is (-0.5 - 0.25) / 2 = -0.375. In the last case an
  // RN of 0 counts as given, which makes every psi 0.
  const Case cases[] = {
      {8000.0, -1.0, -0.5, 0.25, 1.75e9},     // first grid point
      {8500.0, -1.0, -0.375, 0.375, 1.75e9},  // halfway
      {9000.0, -1.0, -0.25, 0.5, 1.75e9},     // inner grid point
      {10000.0, -1.0, -1.0, 1.5, 1.75e9},     // last grid point, end of the last interval
      {9000.0, 3.0e9, -0.25, 0.5, 3.0e9},     // the caller's RN wins
      {9000.0, 0.0, -0.25, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "E = " << c.energy << ", RN = " << c.rn_in);
    Outputs o;
    const Seen seen = compute(fixture("one_kind.dat"), c.energy, 0.0, c.rn_in, o);
    EXPECT_TRUE(seen.returned);
    EXPECT_TRUE(seen.console.empty());
    EXPECT_EQ(o.RN, c.rn_used);
    // The compute call leaves the spacing alone.
    EXPECT_EQ(o.D_SPACING, Outputs{}.D_SPACING);
    // Compared exactly, since these sums of halves and eighths have no rounding: at 8500 the real
    // part is 13 - 0.375 = 12.625. The psi values involve pi and need a tolerance.
    EXPECT_EQ(o.F_H, (Complex{13.0 + c.f1, c.f2}));
    EXPECT_EQ(o.F_HBAR, o.F_H);
    EXPECT_EQ(o.F_0, (Complex{14.0 + c.f1, c.f2}));
    const double lambda = tocm / c.energy;
    const double K = lambda * lambda * c.rn_used / pi;
    expect_close(o.PSI_H, {K * o.F_H.re, K * o.F_H.im}, 1e-14);
    expect_close(o.PSI_HBAR, o.PSI_H, 0.0);
    expect_close(o.PSI_0, {K * o.F_0.re, K * o.F_0.im}, 1e-14);
    // 1 - psi_0 / 2, with no sign of its own on psi.
    EXPECT_NEAR(o.REFRAC.re, 1.0 - o.PSI_0.re / 2, 1e-15);
    EXPECT_NEAR(o.REFRAC.im, -o.PSI_0.im / 2, 1e-14 * std::fabs(o.PSI_0.im));
  }
}

TEST(CrystalCompute, EnergyOutsideTheGridChangesNoOutput) {
  struct Case {
    double energy, rn_in, rn_after;
    const char* shown;
  };
  // One energy lies 1 below the grid, the other 1 above. With -1 passed, RN still comes back as
  // the file's 1.75e9, so only the other outputs stay untouched.
  const Case cases[] = {{7999.0, -1.0, 1.75e9, "7999."}, {10001.0, 3.0e9, 3.0e9, "10001."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Outputs o;
    const Seen seen = compute(fixture("one_kind.dat"), c.energy, 0.1, c.rn_in, o);
    EXPECT_FALSE(seen.returned);
    // The refusal is a false return with a console message; the run itself goes on.
    EXPECT_EQ(seen.ended, -1);
    EXPECT_EQ(seen.console, (std::vector<std::string>{
                                " Error: ", " Module     : CRYSTAL_FH",
                                std::string(" Message    : Incoming photon energy is out of range:  ") + c.shown,
                                " Error flag :  -1"}));
    const Outputs untouched;
    for (const Complex* out : {&o.F_H, &o.F_HBAR, &o.F_0, &o.PSI_H, &o.PSI_HBAR, &o.PSI_0, &o.REFRAC})
      EXPECT_EQ(*out, untouched.F_H);
    EXPECT_EQ(o.RN, c.rn_after);
  }
}

// Kind 1 has nine coefficients (four Gaussians), kind 2 four (one Gaussian, the
// last coefficient unused): each kind must use its own count.
TEST(CrystalCompute, TwoKindsEachWithItsOwnCoefficients) {
  const double E = 8500.0, theta = 0.3;
  Outputs o;
  const Seen seen = compute(fixture("two_kinds.dat"), E, theta, -1.0, o);
  ASSERT_TRUE(seen.returned);

  const double ratio = std::sin(theta) / (toangs / E);
  auto gauss = [&](double a, double b) { return a * std::exp(-b * ratio * ratio); };
  const double f0_1 = 1.1 + gauss(6.3, 1.2) + gauss(3.0, 3.6) + gauss(2.1, 0.2) + gauss(1.5, 50.0);
  const double f0_2 = 3.0 + gauss(5.0, 10.0);
  // f' and f'' halfway between the two grid points.
  const Complex F1{f0_1 + 0.5, 0.25}, F2{f0_2 - 0.375, 0.125};
  auto times = [](Complex z, Complex w) { return Complex{z.re * w.re - z.im * w.im, z.re * w.im + z.im * w.re}; };
  auto scaled = [](Complex z, double x) { return Complex{z.re * x, z.im * x}; };
  auto plus = [](Complex z, Complex w) { return Complex{z.re + w.re, z.im + w.im}; };
  // A weighted geometric mean of the two temperature factors, about 0.8654. The weights 4 and 2
  // out of 6 are the ones that multiply the kinds in F_0 below.
  const double T = std::pow(0.9, 4.0 / 6.0) * std::pow(0.8, 2.0 / 6.0);
  // Kind 1 enters with (2 + i) and a fraction of 0.5, kind 2 with -2i. F_HBAR takes the conjugate
  // factors but the same F1 and F2, so it is not simply the conjugate of F_H.
  const Complex F_H = scaled(plus(scaled(times({2, 1}, F1), 0.5), times({0, -2}, F2)), T);
  const Complex F_HBAR = scaled(plus(scaled(times({2, -1}, F1), 0.5), times({0, 2}, F2)), T);

  expect_close(o.F_H, F_H, 1e-14);
  expect_close(o.F_HBAR, F_HBAR, 1e-14);
  // 4 (14 + 0.5, 0.25) 0.5 + 2 (8 - 0.375, 0.125): Z in place of f0, no T.
  EXPECT_EQ(o.F_0, (Complex{44.25, 0.75}));
  const double lambda = tocm / E;
  const double K = lambda * lambda * 1.25e9 / pi;
  expect_close(o.PSI_H, scaled(F_H, K), 1e-14);
  expect_close(o.PSI_HBAR, scaled(F_HBAR, K), 1e-14);
  expect_close(o.PSI_0, scaled(o.F_0, K), 1e-14);
  EXPECT_NEAR(o.REFRAC.re, 1.0 - K * 44.25 / 2, 1e-15);
  EXPECT_NEAR(o.REFRAC.im, -K * 0.75 / 2, 1e-14 * K);
}

TEST(CrystalCompute, LargeRatioWarnsAndGoesOn) {
  // Raising the last grid energy keeps 30000 inside the grid; otherwise the call would be refused
  // before showing the warning.
  const std::string text = replaced(fixture("one_kind.dat"), "10000.0", "30000.0");
  const double E = 30000.0;
  Outputs o;
  const Seen seen = compute(text, E, pi / 2, -1.0, o);
  EXPECT_TRUE(seen.returned);
  // About 2.42. At this angle the limit of 2 is passed only above roughly 24797.
  const double ratio = E / toangs;  // sin(pi/2) = 1
  ASSERT_EQ(seen.console.size(), 3u);
  EXPECT_EQ(seen.console[0], " CRYSTAL_FH: ratio sin(theta)/lambda > 2");
  const std::string label = "     ratio :  ";
  // An ASSERT, so that the number is cut out only behind a matching label.
  ASSERT_EQ(seen.console[1].substr(0, label.size()), label);
  // So tight a tolerance requires the console to print the ratio to nearly full double precision.
  EXPECT_NEAR(parsed(seen.console[1].substr(label.size())), ratio, 1e-15 * ratio);
  EXPECT_EQ(seen.console[2], "     Paramatrizatiog for Fo may fail.");
  // f' = -1 and f'' = 1.5 at the last grid point.
  expect_close(o.F_H, {6.0 + 7.0 * std::exp(-2.0 * ratio * ratio) - 1.0, 1.5}, 1e-14);
}

}  // namespace
