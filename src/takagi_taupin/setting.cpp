/*
 * Vets a setting field by field and returns the text of the first test that fails, so a setting
 * with several faults reports one at a time. The Bragg comparison divides by the d-spacing and
 * therefore follows the test that it is positive.
 */
#include "takagi_taupin/setting.h"

#include <cmath>
#include <numbers>

namespace takagi_taupin {
namespace {

bool finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

}  // namespace

std::string setting_error(const Setting& s) {
  if (!finite(s.chi_0) || !finite(s.chi_h) || !finite(s.chi_hbar)) return "susceptibilities must be finite";
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(s.wavelength_m > 0.0) || !std::isfinite(s.wavelength_m)) return "wavelength must be positive";
  if (!(s.d_spacing_m > 0.0) || !std::isfinite(s.d_spacing_m)) return "d-spacing must be positive";
  if (!(s.bragg_angle_rad > 0.0 && s.bragg_angle_rad < std::numbers::pi / 2))
    return "Bragg angle must lie between 0 and 90 degrees";
  // The Bragg term is measured from sin θB; it has to be the same Bragg condition as λ / 2d.
  if (std::fabs(s.wavelength_m / (2.0 * s.d_spacing_m) - std::sin(s.bragg_angle_rad)) >
      1e-9 * std::sin(s.bragg_angle_rad))
    return "Bragg angle does not match wavelength / (2 d-spacing)";
  if (!std::isfinite(s.asymmetry_rad)) return "asymmetry angle must be finite";
  // Tested at θB alone: α = 90°, θB = 10° gives sin 80° and sin 100°, both positive; α = 5° gives
  // sin(-5°) < 0 and is refused.
  if (!(std::sin(s.asymmetry_rad - s.bragg_angle_rad) > 0.0 && std::sin(s.asymmetry_rad + s.bragg_angle_rad) > 0.0))
    return "not a Laue case: sin(asymmetry - Bragg angle) and sin(asymmetry + Bragg angle) must be positive";
  if (!(s.thickness_m > 0.0) || !std::isfinite(s.thickness_m)) return "thickness must be positive";
  // Either sign of radius passes.
  if (!std::isfinite(s.radius_m)) return "radius must be finite (0 for a flat plate)";
  if (!(s.poisson_ratio > -1.0 && s.poisson_ratio <= 0.5)) return "Poisson ratio must lie in (-1, 0.5]";
  // The Poisson ratio above must be in range even when the elasticity replaces it.
  if (s.elasticity) {
    if (const std::string why = compliance_error(s.elasticity->lab_compliance); !why.empty()) return why;
    if (!std::isfinite(s.elasticity->sagittal_radius_m))
      return "sagittal radius must be finite (0 for none)";
  }
  return {};
}

}  // namespace takagi_taupin
