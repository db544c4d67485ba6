// The deformation term of a plate with its own compliance: an isotropic body in any frame is
// today's plate, the three cases agree where they must, and a cubic crystal's curve does not
// see which of its equivalent orientations it was given in.
#include "takagi_taupin/deformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "peer_file.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// B1: Si 111, 33.169 keV, radius 12.98 m, asymmetry 63.78°, 0.7 mm, ν 0.224.
Setting b1() { return testing::read_peer_curve(fixtures + "B1_pytte_anticlastic_free.txt").setting; }

std::vector<double> angles() {
  std::vector<double> a;
  for (double d = -120.0; d <= 140.0; d += 1.3) a.push_back(d);
  return a;
}

Setting with(Setting s, const Compliance& lab, Holding holding, double sagittal_radius_m = 0.0) {
  s.elasticity = Elasticity{lab, holding, sagittal_radius_m};
  return s;
}

// The solver picks its depth steps from the deformation, so a change of it in the
// last bits may move a point by up to the tolerance of each curve; the
// deformation itself is compared to rounding.
constexpr double solver_noise = 2 * SolveOptions{}.tolerance;

void expect_same_gradient(const Setting& a, const Setting& b) {
  const DepthGradient ga = depth_gradient(a), gb = depth_gradient(b);
  const double scale = std::max({std::fabs(ga.shear), std::fabs(ga.normal), 1e-300});
  EXPECT_LT(std::fabs(ga.shear - gb.shear) / scale, 1e-12);
  EXPECT_LT(std::fabs(ga.normal - gb.normal) / scale, 1e-12);
}

double worst_difference(const Curve& a, const Curve& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.diffracted.size(); ++i)
    worst = std::max(
        {worst, std::fabs(a.diffracted[i] - b.diffracted[i]), std::fabs(a.transmission[i] - b.transmission[i])});
  return worst;
}

TEST(PlateDeformation, IsotropicCompliancesInAnyFrameGiveTodaysCurves) {
  const Setting today = b1();
  Setting suppressed = today;
  suppressed.holding = Holding::held;
  const Curve free_curve = solve_curve(today, angles()), held_curve = solve_curve(suppressed, angles());
  ASSERT_EQ(free_curve.unconverged + held_curve.unconverged, 0u);
  ASSERT_GT(worst_difference(free_curve, held_curve), 1e-3);  // the two holdings are told apart
  const Compliance iso = isotropic_compliance(today.poisson_ratio);
  const double anticlastic_radius = -today.radius_m / today.poisson_ratio;
  struct Frame {
    Indices h;
    Direction u;
  };
  double worst = 0.0;
  for (const Frame& f : {Frame{{1, 0, 0}, {0, 1, 0}}, Frame{{1, 1, 1}, {1, -1, 0}}, Frame{{3, -1, 2}, {1, 5, 1}}}) {
    const Compliance lab = rotated(iso, lab_axes(f.h, f.u, today.asymmetry_rad));
    SCOPED_TRACE(::testing::Message() << f.h[0] << f.h[1] << f.h[2]);
    // Free: the torque about y alone, or the two torques of today's anticlastic radius.
    // Held to a cylinder; held to today's saddle is today's free plate.
    const std::pair<Setting, const Setting*> cases[] = {
        {with(today, lab, Holding::free), &today},
        {with(today, lab, Holding::free, anticlastic_radius), &today},
        {with(today, lab, Holding::held), &suppressed},
        {with(today, lab, Holding::held, anticlastic_radius), &today},
    };
    for (const auto& [plate, old] : cases) {
      expect_same_gradient(plate, *old);
      const double d = worst_difference(solve_curve(plate, angles()), old == &today ? free_curve : held_curve);
      EXPECT_LT(d, solver_noise);
      worst = std::max(worst, d);
    }
  }
  std::printf("isotropic compliance against today's plate: largest difference %.2e\n", worst);
}

// For an isotropic plate of any two radii, ∂uz/∂z = ν/(1 − ν)(1/R1 + 1/R2) z', whether it is
// held or bent by two torques, for either sign of either radius.
TEST(PlateDeformation, IsotropicToroidHasTheClosedFormDepthStrain) {
  const double nu = 0.27;
  const Compliance lab = rotated(isotropic_compliance(nu), lab_axes({1, 1, 0}, {0, 0, 1}, radians(80)));
  for (double R1 : {5.0, -3.0})
    for (double R2 : {7.0, -2.0, 40.0})
      for (Holding holding : {Holding::free, Holding::held}) {
        Setting s = with(b1(), lab, holding, R2);
        s.radius_m = R1;
        const DepthGradient g = depth_gradient(s);
        EXPECT_NEAR(g.normal, nu / (1 - nu) * (1 / R1 + 1 / R2), 1e-15) << R1 << " " << R2;
        EXPECT_NEAR(g.shear, 0.0, 1e-16);
      }
}

// Two torques that give the crystal's own anticlastic radius, 1/R2 = S12/(S11 R1), are the
// torque about y alone: the cases agree with the shear terms of an anisotropic cut.
TEST(PlateDeformation, TwoTorquesOfTheOwnAnticlasticRadiusAreTheFreePlate) {
  const Setting s = b1();
  const Compliance silicon = cubic_compliance(165.78, 63.94, 79.62);
  for (const Direction& axis : {Direction{1, -1, 0}, Direction{1, 1, -2}, Direction{3, -1, -2}}) {
    const Compliance lab = rotated(silicon, lab_axes({1, 1, 1}, axis, s.asymmetry_rad));
    const double own_R2 = lab[0][0] * s.radius_m / lab[0][1];
    const DepthGradient one = depth_gradient(with(s, lab, Holding::free));
    const DepthGradient two = depth_gradient(with(s, lab, Holding::free, own_R2));
    EXPECT_NE(one.shear, 0.0);  // an oblique cut: the shear coupling is there
    EXPECT_NEAR(two.shear, one.shear, 1e-14 * std::fabs(one.normal));
    EXPECT_NEAR(two.normal, one.normal, 1e-14 * std::fabs(one.normal));
  }
}

TEST(PlateDeformation, AFlatPlateHasNoTermAndABrokenOneIsRefused) {
  const Compliance silicon = rotated(cubic_compliance(165.78, 63.94, 79.62), lab_axes({1, 1, 1}, {1, -1, 0}, 1.2));
  Setting flat = with(b1(), silicon, Holding::held, 3.0);
  flat.radius_m = 0.0;
  const LinearTerm none = deformation_line(flat, coefficients(flat, 1e-5, 1.0));
  EXPECT_EQ(none.at_surface, 0.0);
  EXPECT_EQ(none.slope, 0.0);
  Setting broken = with(b1(), silicon, Holding::free);
  broken.elasticity->lab_compliance[1][1] = -1.0;
  EXPECT_NE(setting_error(broken).find("positive definite"), std::string::npos);
  EXPECT_THROW(solve_curve(broken, angles()), std::invalid_argument);
  broken = with(b1(), silicon, Holding::held, INFINITY);
  EXPECT_EQ(setting_error(broken), "sagittal radius must be finite (0 for none)");
}

// The range's search takes both surfaces' terms from one set of sines and cosines: each must be
// the term at that depth, for isotropic and anisotropic plates, free and held, across the angles.
TEST(PlateDeformation, BothSurfacesTermsAreEachDepthsOwn) {
  const Compliance silicon = rotated(cubic_compliance(165.78, 63.94, 79.62), lab_axes({1, 1, 1}, {1, -1, 0}, 1.2));
  for (const Setting& s : {b1(), with(b1(), silicon, Holding::free), with(b1(), silicon, Holding::held, 3.0)}) {
    for (double d : {-120.0, 0.0, 7.7, 140.0}) {
      const Coefficients c = coefficients(s, d * 1e-6, 1.0);
      const SurfaceTerms at = deformation_at_surfaces(s, c);
      EXPECT_EQ(at.entrance, deformation_term(s, c, 0.0)) << d;
      EXPECT_EQ(at.exit, deformation_term(s, c, -s.thickness_m)) << d;
      EXPECT_NE(at.entrance, at.exit) << d;
    }
  }
}

// A rotation of the cube onto itself applied to both the reflection and the bending axis is the
// same plate. (A mirror is not: the frame is right-handed, so the mirror image is another cut.)
TEST(PlateDeformation, AnEquivalentCubicOrientationGivesTheSameCurve) {
  const Compliance silicon = cubic_compliance(165.78, 63.94, 79.62);
  const Setting s = b1();
  // (a, b, c) → (b, c, a) about [1 1 1]: (1 1 1), [1 −1 0] → [−1 0 1]; and a quarter turn about
  // [0 0 1], (a, b, c) → (−b, a, c), of a pair off every symmetry plane.
  struct Pair {
    Indices h;
    Direction u;
    Indices h_image;
    Direction u_image;
  };
  const Pair pairs[] = {{{1, 1, 1}, {1, -1, 0}, {1, 1, 1}, {-1, 0, 1}},
                        {{1, 2, 3}, {3, 0, -1}, {-2, 1, 3}, {0, 3, -1}}};
  for (const Pair& p : pairs)
    for (Holding holding : {Holding::free, Holding::held}) {
      const Compliance a = rotated(silicon, lab_axes(p.h, p.u, s.asymmetry_rad));
      const Compliance b = rotated(silicon, lab_axes(p.h_image, p.u_image, s.asymmetry_rad));
      const Curve ca = solve_curve(with(s, a, holding), angles()), cb = solve_curve(with(s, b, holding), angles());
      ASSERT_EQ(ca.unconverged + cb.unconverged, 0u);
      expect_same_gradient(with(s, a, holding), with(s, b, holding));
      EXPECT_LT(worst_difference(ca, cb), solver_noise);
      // and the orientation matters: the same reflection about another axis is another plate
      const Direction other = p.h == Indices{1, 1, 1} ? Direction{1, 1, -2} : Direction{1, 1, -1};
      const Compliance c = rotated(silicon, lab_axes(p.h, other, s.asymmetry_rad));
      EXPECT_GT(std::fabs(depth_gradient(with(s, c, holding)).normal - depth_gradient(with(s, a, holding)).normal),
                1e-3 * std::fabs(depth_gradient(with(s, a, holding)).normal));
    }
}

}  // namespace
}  // namespace takagi_taupin

namespace takagi_taupin {
namespace {

struct HeldCoefficients {
  Indices h;
  Direction axis;
  double alpha_deg;
  double normal, shear, free_shear;  // times R1, held to a cylinder
};

Setting unit_radius(const Compliance& lab, Holding holding, double sagittal_radius_m = 0.0) {
  Setting s = with(b1(), lab, holding, sagittal_radius_m);
  s.radius_m = 1.0;
  return s;
}

// The held plate's coefficients against an independent evaluation (tools/held_plate_coefficients.py:
// the full tensor rotation and a general 3×3 solve, in numpy) with the silicon constants of the
// elastic table, to 1e-9; and the physics note's five-digit table, which holds for the constant
// ratios 165.7 : 63.9 : 79.56, to its last digit. The shear's sign is the free plate's, in every row.
TEST(PlateDeformation, HeldCylinderCoefficientsOfSevenCuts) {
  const HeldCoefficients independent[] = {
      {{1, 1, 1}, {1, -1, 0}, 90, 0.234033781955, -0.052347330441, 0.0},
      {{1, 1, 1}, {1, -1, 0}, 80, 0.290766925871, -0.145310197452, -0.113833686837},
      {{1, 1, 1}, {1, -1, 0}, 65, 0.367896849571, -0.104961633772, -0.096733749721},
      {{1, 1, 1}, {1, -1, 0}, 115, 0.239944015039, 0.257279339014, 0.307252901646},
      {{1, 1, 1}, {1, 1, -2}, 80, 0.249851115567, -0.139452754118, -0.140006728092},
      {{3, 1, 1}, {0, 1, -1}, 80, 0.219666505792, 0.223897819779, 0.282440261725},
      {{4, 0, 0}, {0, 1, 1}, 80, 0.316349498162, 0.139868941563, 0.154673114648},
  };
  const HeldCoefficients note[] = {
      {{1, 1, 1}, {1, -1, 0}, 90, 0.23410, -0.05232, 0.0},
      {{1, 1, 1}, {1, -1, 0}, 80, 0.29079, -0.14520, -0.11373},
      {{1, 1, 1}, {1, -1, 0}, 65, 0.36785, -0.10489, -0.09665},
      {{1, 1, 1}, {1, -1, 0}, 115, 0.24000, 0.25708, 0.30700},
      {{1, 1, 1}, {1, 1, -2}, 80, 0.24990, -0.13932, -0.13988},
      {{3, 1, 1}, {0, 1, -1}, 80, 0.21974, 0.22371, 0.28220},
      {{4, 0, 0}, {0, 1, 1}, 80, 0.31635, 0.13978, 0.15457},
  };
  const auto check = [](const HeldCoefficients& c, const Compliance& cube, double tolerance, bool relative) {
    SCOPED_TRACE(::testing::Message() << c.h[0] << c.h[1] << c.h[2] << " about " << c.axis[0] << c.axis[1] << c.axis[2]
                                      << " at " << c.alpha_deg << "°");
    const Compliance lab = rotated(cube, lab_axes(c.h, c.axis, radians(c.alpha_deg)));
    const DepthGradient held = depth_gradient(unit_radius(lab, Holding::held));
    const DepthGradient free = depth_gradient(unit_radius(lab, Holding::free));
    const auto near = [&](double ours, double expected) {
      EXPECT_LE(std::fabs(ours - expected), tolerance * (relative ? std::fabs(expected) : 1.0) + 1e-15)
          << ours << " against " << expected;
    };
    near(held.normal, c.normal);
    near(held.shear, c.shear);
    near(free.shear, c.free_shear);
  };
  for (const HeldCoefficients& c : independent) check(c, cubic_compliance(165.78, 63.94, 79.62), 1e-9, true);
  for (const HeldCoefficients& c : note) check(c, cubic_compliance(165.7, 63.9, 79.56), 0.5e-5, false);
}

// Where S16 = S26 = 0 in the lab frame the held cylinder is the plate bent by two torques with
// the sagittal radius infinite: the same gradient to rounding and the same curve to the solver's
// tolerance, at every asymmetry.
TEST(PlateDeformation, HeldCylinderIsTheTwoTorquePlateWithoutTwistCoupling) {
  const Compliance silicon = cubic_compliance(165.78, 63.94, 79.62);
  struct Cut {
    Indices h;
    Direction axis;
  };
  for (const Cut& cut : {Cut{{1, 1, 1}, {1, -1, 0}}, Cut{{4, 0, 0}, {0, 1, 1}}, Cut{{3, 1, 1}, {0, 1, -1}}})
    for (double alpha_deg : {55.0, 63.78, 80.0, 90.0, 100.0, 125.0}) {
      SCOPED_TRACE(::testing::Message() << cut.h[0] << cut.h[1] << cut.h[2] << " at " << alpha_deg << "°");
      Setting held = with(b1(), rotated(silicon, lab_axes(cut.h, cut.axis, radians(alpha_deg))), Holding::held);
      held.asymmetry_rad = radians(alpha_deg);
      const Compliance& lab = held.elasticity->lab_compliance;
      ASSERT_LT(std::fabs(lab[0][5]) + std::fabs(lab[1][5]), 1e-12 * lab[0][0]);
      Setting two_torques = held;
      two_torques.elasticity->holding = Holding::free;
      two_torques.elasticity->sagittal_radius_m = 1e12;
      const DepthGradient a = depth_gradient(held), b = depth_gradient(two_torques);
      const double scale = std::fabs(a.normal);
      EXPECT_NEAR(a.shear, b.shear, 1e-9 * scale);
      EXPECT_NEAR(a.normal, b.normal, 1e-9 * scale);
      const Curve ca = solve_curve(held, angles()), cb = solve_curve(two_torques, angles());
      ASSERT_EQ(ca.unconverged + cb.unconverged, 0u);
      EXPECT_LT(worst_difference(ca, cb), solver_noise);
    }
}

// A general toroid, held, where the twist coupling is not zero: Si 220 about [1 −1 1], R1 5 m,
// R2 2 m, α 100°, against the independent evaluation of the direct solve.
TEST(PlateDeformation, HeldToroidWithTwistCoupling) {
  const Compliance lab = rotated(cubic_compliance(165.78, 63.94, 79.62), lab_axes({2, 2, 0}, {1, -1, 1}, radians(100)));
  ASSERT_GT(std::fabs(lab[0][5]) + std::fabs(lab[1][5]), 1e-3 * lab[0][0]);
  Setting s = with(b1(), lab, Holding::held, 2.0);
  s.radius_m = 5.0;
  const DepthGradient g = depth_gradient(s);
  EXPECT_NEAR(g.shear, -7.101319409123e-03, 1e-9 * 7.1e-3);
  EXPECT_NEAR(g.normal, 1.755432189068e-01, 1e-9 * 0.176);
}

}  // namespace
}  // namespace takagi_taupin
