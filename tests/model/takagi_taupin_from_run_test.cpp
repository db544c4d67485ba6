// The Takagi–Taupin setting taken from a Penning–Polder run's quantities.
#include "model/takagi_taupin_from_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

namespace {

using takagi_taupin::Polarization;
using takagi_taupin::Setting;
using takagi_taupin::setting_error;

// Each chi is minus the complex conjugate of its PSI: the real part changes sign, the imaginary
// part stays, and the h and hbar terms are not swapped. D_SPACING is in centimetres while LAMBDA
// is in metres, so 3.1354163e-8 has to come out as 3.1354163e-10 m.
TEST(TakagiTaupinSetting, FromTheRunsQuantities) {
  // Si 111 at 33.169 keV as the structure-factor computation gives it.
  const model::TakagiTaupinRunQuantities run{.PSI_0 = {8.7768e-7, 1.1727e-9},
                                             .PSI_H = {3.2714e-7, -3.2598e-7},
                                             .PSI_HBAR = {3.2598e-7, 3.2714e-7},
                                             .LAMBDA = 3.7379539e-11,
                                             .D_SPACING = 3.1354163e-8,
                                             .TETAB = std::asin(3.7379539e-11 / (2 * 3.1354163e-10)),
                                             .ALPHA = 1.1131,
                                             .thickness_m = 7e-4,
                                             .radius_m = 12.98,
                                             .poisson_ratio = 0.224,
                                             .polarization = 3};
  const Setting s = model::takagi_taupin_setting_from_run(run);
  EXPECT_EQ(s.chi_0, std::complex<double>(-8.7768e-7, 1.1727e-9));  // absorption: positive imaginary part
  EXPECT_EQ(s.chi_h, std::complex<double>(-3.2714e-7, -3.2598e-7));
  EXPECT_EQ(s.chi_hbar, std::complex<double>(-3.2598e-7, 3.2714e-7));
  // A change of sign is exact, so the coefficients above are compared exactly; the spacing is
  // rescaled, which can round in the last digit, so it gets a few units of tolerance.
  EXPECT_DOUBLE_EQ(s.d_spacing_m, 3.1354163e-10);
  EXPECT_EQ(s.polarization, Polarization::unpolarized);
  EXPECT_EQ(setting_error(s), "");
  // The other fields stay at their defaults, so only the code decides: 1 is s, 2 is p, 3 (above)
  // unpolarized, and 4 must throw instead of falling back to one of them.
  EXPECT_EQ(model::takagi_taupin_setting_from_run({.polarization = 1}).polarization, Polarization::s);
  EXPECT_EQ(model::takagi_taupin_setting_from_run({.polarization = 2}).polarization, Polarization::p);
  EXPECT_THROW(model::takagi_taupin_setting_from_run({.polarization = 4}), std::invalid_argument);
}

}  // namespace
