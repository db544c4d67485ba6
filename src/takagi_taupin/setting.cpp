/*
 * Checks a crystal setting and a solver tolerance, reporting the result as text: an empty string
 * means accepted, anything else is the message for the first rule broken. The setting's checks run
 * from single quantities to relations between them, so a later test can rely on values that
 * earlier ones have already found finite and in range. Elastic data are checked only when present.
 */
#include "takagi_taupin/setting.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "takagi_taupin/geometry.h"

namespace takagi_taupin {
namespace {

bool finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// Six significant digits, so 0.00123456789 reads 0.00123457. to_chars writes no terminating null,
// hence the string is built from the start and end pointers.
std::string text_of(double v) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr};
}

// A radius (0: none) that bends the plate to less than its thickness.
std::string radius_error(const char* what, double radius_m, double thickness_m) {
  // The sign of the radius is ignored and equality passes: with a 0.001 m plate, -0.0005 is
  // refused and 0.001 accepted. NaN would pass here, so callers test finiteness first.
  if (radius_m == 0.0 || !(std::fabs(radius_m) < thickness_m)) return {};
  return std::string(what) + " " + text_of(radius_m) + " m is smaller than the plate's thickness, " +
         text_of(thickness_m) + " m: a plate cannot be bent that far (|radius| must be at least the thickness)";
}

}  // namespace

std::string setting_error(const Setting& s) {
  if (!finite(s.chi_0) || !finite(s.chi_h) || !finite(s.chi_hbar)) return "susceptibilities must be finite";
  // Written as a negated comparison so that NaN, for which every ordering is false, is refused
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
  // Needs the finite asymmetry and the Bragg angle range established above.
  if (!geometry_at(s.asymmetry_rad, s.bragg_angle_rad))
    return "neither a Laue nor a Bragg case: sin(asymmetry - Bragg angle) must be positive and sin(asymmetry + "
           "Bragg angle) not zero";
  if (!(s.thickness_m > 0.0) || !std::isfinite(s.thickness_m)) return "thickness must be positive";
  if (!std::isfinite(s.radius_m)) return "radius must be finite (0 for a flat plate)";
  if (std::string why = radius_error("radius of curvature", s.radius_m, s.thickness_m); !why.empty()) return why;
  if (!(s.poisson_ratio > -1.0 && s.poisson_ratio <= 0.5)) return "Poisson ratio must lie in (-1, 0.5]";
  if (s.elasticity) {
    if (const std::string why = compliance_error(s.elasticity->lab_compliance); !why.empty()) return why;
    if (!std::isfinite(s.elasticity->sagittal_radius_m)) return "sagittal radius must be finite (0 for none)";
    if (std::string why = radius_error("sagittal radius", s.elasticity->sagittal_radius_m, s.thickness_m); !why.empty())
      return why;
  }
  return {};
}

std::string tolerance_error(double tolerance) {
  if (!(tolerance > 0.0)) return std::string(tolerance_not_positive);
  // Zero, negative values and NaN have already returned, so only positive tolerances reach this
  // message; smallest_tolerance itself is accepted.
  if (!(tolerance >= smallest_tolerance))
    return "tolerance " + text_of(tolerance) + " is below " + text_of(smallest_tolerance) +
           ", where the solver's error estimates meet the rounding of double precision and no point converges";
  return {};
}

}  // namespace takagi_taupin
