// A flat reflecting crystal against its exact answers: the Darwin–Prins wavefield of a
// semi-infinite crystal, and the exponential of the constant depth matrix for a finite one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "bragg_peer_file.h"
#include "flat_closed_form.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

using std::numbers::pi;

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// Si 111 at 8 keV (extinction length 1.5 µm, absorption length 70 µm), with the asymmetry that
// gives |b| = γ0/|γh| at the Bragg angle: |b| falls from infinity to 0 as α runs from 180° − θB
// to 180° + θB.
Setting si_111(double abs_b, double thickness_m, Polarization pol) {
  Setting s = testing::read_bragg_peer_curve(fixtures + "G2_pytte_si111_flat_thin.txt").setting;
  const double theta = s.bragg_angle_rad;
  double low = pi - theta, high = pi + theta;
  for (int i = 0; i < 200; ++i) {
    const double alpha = (low + high) / 2;
    (std::sin(alpha - theta) / -std::sin(alpha + theta) > abs_b ? low : high) = alpha;
  }
  s.asymmetry_rad = (low + high) / 2;
  s.thickness_m = thickness_m;
  s.radius_m = 0.0;
  s.polarization = pol;
  return s;
}

Setting without_absorption(Setting s) {
  s.chi_0 = s.chi_0.real();
  s.chi_hbar = std::conj(s.chi_h);
  return s;
}

// The automatic range (which also checks that it is defined for the setting) on `points` angles.
std::vector<double> angles(const Setting& s, std::size_t points = 301) {
  return range_grid(automatic_range(s), points);
}

double weight(const Setting& s, double dtheta) {  // |γh|/γ0
  const double theta = s.bragg_angle_rad + dtheta;
  return -std::sin(s.asymmetry_rad + theta) / std::sin(s.asymmetry_rad - theta);
}

// Semi-infinite: in a crystal without a back surface only the wavefield that decays into the
// depth is excited. Its ratio ξ = Dh/D0 is a root of cb ξ² + (c0 + β) ξ + ch = 0 (ξ constant in
// depth), written as Darwin–Prins do with η = (c0 + β)/(2 √(cb ch)): ξ = −(√(cb ch)/cb)(η ± √(η² − 1)).
// D0 goes as exp(−i (g0 + cb ξ) z): the root with Im(g0 + cb ξ) > 0 decays towards z → −∞.
struct DarwinPrins {
  cplx xi;
  double decay;  // Im(g0 + cb ξ), 1/m
};
DarwinPrins darwin_prins(const Setting& s, double dtheta, double C) {
  const testing::M2 m = testing::depth_matrix(s, dtheta, C);
  const cplx i{0, 1};
  const cplx cb = i * m[1], ch = -i * m[2], g0 = i * m[0];  // back from M
  const cplx detuning = -i * (m[3] + i * g0);               // c0 + β
  const cplx r = std::sqrt(cb * ch);
  const cplx eta = detuning / (2.0 * r);
  const cplx root = std::sqrt(eta * eta - 1.0);
  DarwinPrins best{cplx(NAN, NAN), -INFINITY};
  for (const cplx xi : {-(r / cb) * (eta + root), -(r / cb) * (eta - root)}) {
    const double decay = (g0 + cb * xi).imag();
    if (decay > best.decay) best = {xi, decay};
  }
  return best;
}

struct Case {
  double abs_b;
  Polarization pol;
  double thickness_m;  // thick enough that the far tails too are semi-infinite to 1e-9
};
// 1 mm is some 650 extinction and 14 absorption lengths: t/Λ passes 700 near the Bragg angle,
// where a product of transfer matrices would overflow. A steep entrance (|b| > 1) goes less
// far along each µm of depth: 3 mm.
const Case cases[] = {
    {0.1, Polarization::s, 1e-3},  {0.3, Polarization::p, 1e-3}, {1.0, Polarization::s, 1e-3},
    {1.0, Polarization::p, 1e-3},  {3.0, Polarization::s, 3e-3}, {10.0, Polarization::p, 3e-3},
    {10.0, Polarization::s, 3e-3},
};

TEST(BraggFlat, ThickCrystalIsTheDarwinPrinsCurveAtEveryPoint) {
  double worst = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "|b| " << c.abs_b << (c.pol == Polarization::p ? " p" : " s"));
    const Setting s = si_111(c.abs_b, c.thickness_m, c.pol);
    ASSERT_EQ(setting_error(s), "");
    const std::vector<double> x = angles(s);
    const Curve got = solve_curve(s, x);
    ASSERT_EQ(got.unconverged, 0u);
    double peak = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double C = polarization_factor(c.pol == Polarization::p, s.bragg_angle_rad + x[j] * 1e-6);
      const DarwinPrins dp = darwin_prins(s, x[j] * 1e-6, C);
      // The wave back from the back surface: below e^-22 of the incident amplitude.
      ASSERT_GT(dp.decay * s.thickness_m, 11.0);
      const double R = std::norm(dp.xi) * weight(s, x[j] * 1e-6);
      worst = std::max(worst, std::fabs(got.diffracted[j] - R));
      EXPECT_NEAR(got.diffracted[j], R, 1e-9) << x[j];
      EXPECT_LT(got.transmission[j], 1e-9);  // nothing gets through
      peak = std::max(peak, R);
    }
    EXPECT_GT(peak, 0.5);  // the range holds the total-reflection plateau
  }
  std::printf("Darwin–Prins, 1 and 3 mm: worst |dR| %.2e\n", worst);
}

// The whole transfer matrix P = exp(−t M) from z = 0 to z = −t, and from Dh(−t) = 0 the
// amplitudes at both surfaces: Dh(0) = −P10/P11 and D0(−t) = det P / P11, det P = exp(−t tr M).
Amplitudes finite_crystal(const Setting& s, double dtheta, double C) {
  const testing::M2 m = testing::depth_matrix(s, dtheta, C);
  const double z = -s.thickness_m;
  const testing::M2 P = testing::exponential({m[0] * z, m[1] * z, m[2] * z, m[3] * z});
  return {std::exp((m[0] + m[3]) * z) / P[3], -P[2] / P[3]};
}

TEST(BraggFlat, FiniteCrystalIsTheExponentialOfTheDepthMatrix) {
  double worst = 0, worst_amplitude = 0;
  for (const double abs_b : {0.3, 1.0, 3.0})
    for (const double t : {2e-6, 5e-6, 20e-6})
      for (const Polarization pol : {Polarization::s, Polarization::p}) {
        SCOPED_TRACE(::testing::Message() << "|b| " << abs_b << " t " << t << (pol == Polarization::p ? " p" : " s"));
        const Setting s = si_111(abs_b, t, pol);
        const std::vector<double> x = angles(s, 201);
        const Curve got = solve_curve(s, x);
        ASSERT_EQ(got.unconverged, 0u);
        const PolarizedValues& v = pol == Polarization::p ? got.p : got.s;
        for (std::size_t j = 0; j < x.size(); ++j) {
          const double C = polarization_factor(pol == Polarization::p, s.bragg_angle_rad + x[j] * 1e-6);
          const Amplitudes a = finite_crystal(s, x[j] * 1e-6, C);
          const double R = std::norm(a.Dh) * weight(s, x[j] * 1e-6), T = std::norm(a.D0);
          worst = std::max({worst, std::fabs(got.diffracted[j] - R), std::fabs(got.transmission[j] - T)});
          worst_amplitude = std::max({worst_amplitude, std::abs(v.Dh[j] - a.Dh), std::abs(v.D0[j] - a.D0)});
          EXPECT_NEAR(got.diffracted[j], R, 1e-9) << x[j];
          EXPECT_NEAR(got.transmission[j], T, 1e-9) << x[j];
          // Dh at the entrance and D0 at the back, with their phase.
          EXPECT_LT(std::abs(v.Dh[j] - a.Dh), 1e-9) << x[j];
          EXPECT_LT(std::abs(v.D0[j] - a.D0), 1e-9) << x[j];
        }
      }
  std::printf("finite flat crystal: worst |dR|, |dT| %.2e, worst amplitude %.2e\n", worst, worst_amplitude);
}

TEST(BraggFlat, ConservesEnergyWithoutAbsorptionAtAnyThickness) {
  double worst = 0;
  for (const double t : {1e-6, 10e-6, 1e-3})
    for (const double abs_b : {0.2, 1.0, 5.0}) {
      SCOPED_TRACE(::testing::Message() << "|b| " << abs_b << " t " << t);
      const Setting s = without_absorption(si_111(abs_b, t, Polarization::unpolarized));
      const std::vector<double> x = angles(s);
      const Curve got = solve_curve(s, x);
      ASSERT_EQ(got.unconverged, 0u);
      for (std::size_t j = 0; j < x.size(); ++j) {
        worst = std::max(worst, std::fabs(got.diffracted[j] + got.transmission[j] - 1));
        EXPECT_NEAR(got.diffracted[j] + got.transmission[j], 1.0, 1e-9) << x[j];
      }
    }
  std::printf("flat, no absorption: worst |R + T - 1| %.2e\n", worst);
}

}  // namespace
}  // namespace takagi_taupin
