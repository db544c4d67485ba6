#include "takagi_taupin/automatic_range.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"

namespace takagi_taupin {
namespace {

Coefficients at_bragg(const Setting& s) {
  const bool p = s.polarization == Polarization::p;
  return coefficients(s, 0.0, polarization_factor(p, s.bragg_angle_rad));
}

// dβ/dΔθ at the Bragg angle, 1/m per rad.
double beta_per_radian(const Setting& s, const Coefficients& c) {
  return c.h * c.geometry.q_h * std::cos(s.bragg_angle_rad);
}

}  // namespace

double darwin_width_urad(const Setting& s) {
  const Coefficients c = at_bragg(s);
  // The gap of the two wavefields in c0 + β is 4 sqrt(cb ch) wide.
  const double coupling = std::sqrt(std::abs(c.c_b * c.c_h));
  return 4.0 * coupling / std::fabs(beta_per_radian(s, c)) * 1e6;
}

double resonance_urad(const Setting& s, double z) {
  const Coefficients c = at_bragg(s);
  return -(c.c_0.real() + deformation_term(s, c, z)) / beta_per_radian(s, c) * 1e6;
}

Range automatic_range(const Setting& s) {
  if (const std::string error = setting_error(s); !error.empty()) throw std::invalid_argument(error);
  // Linear in depth: the ends of the span are the two surfaces.
  const double at_entrance = resonance_urad(s, 0.0);
  const double at_exit = resonance_urad(s, -s.thickness_m);
  const double margin = tail_darwin_widths * darwin_width_urad(s);
  return {std::min(at_entrance, at_exit) - margin, std::max(at_entrance, at_exit) + margin};
}

std::vector<double> range_grid(const Range& r, std::size_t points) {
  if (points == 1) return {(r.first_urad + r.last_urad) / 2.0};
  std::vector<double> grid(points);
  for (std::size_t i = 0; i < points; ++i)
    grid[i] = std::lerp(r.first_urad, r.last_urad, static_cast<double>(i) / static_cast<double>(points - 1));
  return grid;
}

}  // namespace takagi_taupin
