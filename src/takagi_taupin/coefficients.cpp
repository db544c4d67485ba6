/*
 * Turns a setting and an angular offset Δθ into the directions of both beams and, from those, the
 * coefficients of the depth equations, for a polarization factor the caller supplies.
 */
#include "takagi_taupin/coefficients.h"

#include <cmath>
#include <numbers>

namespace takagi_taupin {

using std::numbers::pi;

ScanGeometry scan_geometry(const Setting& s, double dtheta_rad) {
  ScanGeometry g;
  const double alpha = s.asymmetry_rad;
  g.theta = s.bragg_angle_rad + dtheta_rad;
  g.gamma_0 = std::sin(alpha - g.theta);
  g.gamma_h = std::sin(alpha + g.theta);
  // Finite only while neither beam runs parallel to the surface; in the Laue case both sines are
  // positive, so q_0 > 0 and q_h < 0.
  g.q_0 = 1.0 / g.gamma_0;
  g.q_h = -1.0 / g.gamma_h;
  g.incidence = pi + g.theta - alpha;
  g.exit = g.theta - pi + alpha;
  g.diffraction_vector = pi - alpha;
  return g;
}

double polarization_factor(bool p_polarized, double theta) { return p_polarized ? std::cos(2.0 * theta) : 1.0; }

Coefficients coefficients(const Setting& s, double dtheta_rad, double C) {
  Coefficients c;
  c.geometry = scan_geometry(s, dtheta_rad);
  const double q0 = c.geometry.q_0;
  const double qh = c.geometry.q_h;
  c.k = 2.0 * pi / s.wavelength_m;
  c.h = 2.0 * pi / s.d_spacing_m;
  // q0 + qh is 1/γ0 − 1/γh, so this vanishes in the symmetric case α = π/2, where both sines equal
  // cos θ.
  c.c_0 = c.k * s.chi_0 * (q0 + qh) / 2.0;
  c.c_h = c.k * C * s.chi_h * qh / 2.0;
  c.c_b = c.k * C * s.chi_hbar * q0 / 2.0;
  c.g_0 = c.k * s.chi_0 * q0 / 2.0;
  c.g_b = c.c_b;
  // sin θ - sin θB as a product, exact to rounding even a few nrad from the Bragg angle.
  const double sin_difference = 2.0 * std::cos(s.bragg_angle_rad + dtheta_rad / 2.0) * std::sin(dtheta_rad / 2.0);
  c.beta = c.h * qh * sin_difference;
  return c;
}

}  // namespace takagi_taupin
