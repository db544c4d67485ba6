// A flat plate against its exact answer, the exponential of a constant 2×2 matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "flat_closed_form.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

using std::numbers::pi;
using testing::closed_form;
using testing::closed_form_amplitudes;

Setting si_111(double asymmetry_deg, double thickness_m, Polarization pol) {
  Setting s;
  s.chi_0 = {-8.776784322589946e-07, 1.1727194758968508e-09};
  s.chi_h = {-3.271385726535203e-07, -3.259794915916405e-07};
  s.chi_hbar = {-3.259794915916403e-07, 3.271385726535204e-07};
  s.wavelength_m = 0.037379539027405116e-9;
  s.bragg_angle_rad = 3.4173455192433617 * pi / 180;
  s.d_spacing_m = s.wavelength_m / (2 * std::sin(s.bragg_angle_rad));
  s.asymmetry_rad = asymmetry_deg * pi / 180;
  s.thickness_m = thickness_m;
  s.polarization = pol;
  return s;
}

Setting without_absorption(Setting s) {
  s.chi_0 = s.chi_0.real();
  s.chi_hbar = std::conj(s.chi_h);
  return s;
}

struct FlatCase {
  double asymmetry_deg, thickness_m;
  Polarization pol;
};
const FlatCase flat_cases[] = {
    {90.0, 0.3e-3, Polarization::s},              // symmetric
    {63.78, 0.7e-3, Polarization::p},             // asymmetric, B < 1
    {116.22, 2.0e-3, Polarization::unpolarized},  // B > 1, thick and absorbing
    {10.0, 0.05e-3, Polarization::s},             // grazing entrance
};

std::vector<double> angles() {
  std::vector<double> a;
  for (double d = -60.0; d <= 60.0; d += 0.37) a.push_back(d);
  return a;
}

TEST(FlatPlate, ConservesEnergyWithoutAbsorption) {
  for (const FlatCase& fc : flat_cases) {
    SCOPED_TRACE(fc.asymmetry_deg);
    const Curve c = solve_curve(without_absorption(si_111(fc.asymmetry_deg, fc.thickness_m, fc.pol)), angles());
    ASSERT_EQ(c.unconverged, 0u);
    double peak = 0;
    for (std::size_t i = 0; i < c.diffracted.size(); ++i) {
      EXPECT_NEAR(c.diffracted[i] + c.transmission[i], 1.0, 1e-9) << c.dtheta_urad[i];
      peak = std::max(peak, c.diffracted[i]);
    }
    EXPECT_GT(peak, 0.3);  // the angles cross the reflection
  }
}

TEST(FlatPlate, AbsorbingPlateMatchesTheMatrixExponential) {
  for (const FlatCase& fc : flat_cases) {
    SCOPED_TRACE(fc.asymmetry_deg);
    const Setting s = si_111(fc.asymmetry_deg, fc.thickness_m, fc.pol);
    const Curve c = solve_curve(s, angles());
    ASSERT_EQ(c.unconverged, 0u);
    for (std::size_t i = 0; i < c.diffracted.size(); ++i) {
      const double d = c.dtheta_urad[i] * 1e-6;
      Intensities want = closed_form(s, d, fc.pol == Polarization::p);
      if (fc.pol == Polarization::unpolarized) {
        const Intensities p = closed_form(s, d, true);
        want = {(want.diffracted + p.diffracted) / 2, (want.transmission + p.transmission) / 2};
      }
      EXPECT_NEAR(c.diffracted[i], want.diffracted, 1e-9) << c.dtheta_urad[i];
      EXPECT_NEAR(c.transmission[i], want.transmission, 1e-9) << c.dtheta_urad[i];
      // Each polarization's amplitudes, phase and all.
      for (const bool p : {false, true}) {
        const PolarizedValues& v = p ? c.p : c.s;
        if (v.D0.empty()) continue;
        const Amplitudes a = closed_form_amplitudes(s, d, p);
        EXPECT_LT(std::abs(v.D0[i] - a.D0), 1e-9) << c.dtheta_urad[i] << (p ? " p" : " s");
        EXPECT_LT(std::abs(v.Dh[i] - a.Dh), 1e-9) << c.dtheta_urad[i] << (p ? " p" : " s");
      }
    }
    EXPECT_EQ(c.s.D0.empty(), fc.pol == Polarization::p);
    EXPECT_EQ(c.p.D0.empty(), fc.pol == Polarization::s);
  }
}

// A plate much thinner than the extinction length diffracts kinematically: in the
// convention exp(i(k·r − ωt)), at the Bragg angle of a symmetric plate (γ0 = γh = γ)
// D0 ≈ exp(i k χ0 t / (2 γ)) and Dh ≈ i k C χh t / (2 γ) D0: the forward beam lags by the
// refraction phase k |Re χ0| t / (2 γ), and the diffracted one a quarter turn ahead of χh.
TEST(FlatPlate, ThinPlateAmplitudesHaveTheKinematicPhase) {
  const Setting s = si_111(90.0, 0.2e-6, Polarization::s);
  const Curve c = solve_curve(s, std::vector<double>{0.0});
  const double k = 2 * pi / s.wavelength_m, gamma = std::cos(s.bragg_angle_rad);
  const cplx i{0, 1};
  const cplx d0 = std::exp(i * k * s.chi_0 * s.thickness_m / (2 * gamma));
  const cplx dh = i * k * s.chi_h * s.thickness_m / (2 * gamma) * d0;
  EXPECT_LT(std::abs(c.s.Dh[0] - dh), 1e-4 * std::abs(dh));  // the coupling's second order
  EXPECT_LT(std::abs(c.s.D0[0] - d0), 1e-4);
  EXPECT_LT(std::arg(c.s.D0[0]), -0.01);
}

}  // namespace
}  // namespace takagi_taupin
