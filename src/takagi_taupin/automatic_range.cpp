#include "takagi_taupin/automatic_range.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/solver.h"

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
  const bool p = s.polarization == Polarization::p;
  // Newton steps on c0 + β + s(z) with every coefficient at the angle reached: a strong
  // bending moves the resonance far enough from the Bragg angle that the direction
  // cosines, and with them the deformation term, change along the way.
  double dtheta = 0.0;
  for (int step = 0; step < 8; ++step) {
    const Coefficients c = coefficients(s, dtheta, polarization_factor(p, s.bragg_angle_rad + dtheta));
    const double slope = c.h * c.geometry.q_h * std::cos(c.geometry.theta);
    const double move = -(c.c_0.real() + c.beta + deformation_term(s, c, z)) / slope;
    dtheta += move;
    if (!(std::fabs(move) > 1e-12 * (std::fabs(dtheta) + 1e-9))) break;
  }
  return dtheta * 1e6;
}

Range automatic_range(const Setting& s) {
  if (const std::string error = setting_error(s); !error.empty()) throw std::invalid_argument(error);
  // Linear in depth: the ends of the span are the two surfaces.
  const double at_entrance = resonance_urad(s, 0.0);
  const double at_exit = resonance_urad(s, -s.thickness_m);
  const double margin = tail_darwin_widths * darwin_width_urad(s);
  return {std::min(at_entrance, at_exit) - margin, std::max(at_entrance, at_exit) + margin};
}

Range tail_checked_range(const Setting& s, double tolerance, unsigned threads) {
  const Range first = automatic_range(s);
  const double darwin = darwin_width_urad(s);
  const double margin = tail_darwin_widths * darwin;
  const SolveOptions options{.tolerance = tolerance, .threads = threads};
  const Curve coarse = solve_curve(s, range_grid(first, probe_points), options);
  double peak = 0.0;
  for (double v : coarse.diffracted)
    if (v > peak) peak = v;  // false for NaN
  if (!(peak > 0.0) || !std::isfinite(peak)) return first;
  // Three points over the Darwin width inward from `end`; NaN points say nothing.
  auto tail_is_high = [&](double end, double inward) {
    const std::vector<double> at{end, end + inward / 3.0, end + 2.0 * inward / 3.0};
    const Curve tail = solve_curve(s, at, options);
    return std::any_of(tail.diffracted.begin(), tail.diffracted.end(), [&](double v) { return v >= tail_fraction * peak; });
  };
  const double low = first.first_urad + margin, high = first.last_urad - margin;
  double below = margin, above = margin;
  for (int i = 0; i < max_widenings && tail_is_high(low - below, darwin); ++i) below *= 2.0;
  for (int i = 0; i < max_widenings && tail_is_high(high + above, -darwin); ++i) above *= 2.0;
  return {low - below, high + above};
}

std::vector<double> range_grid(const Range& r, std::size_t points) {
  if (points == 1) return {(r.first_urad + r.last_urad) / 2.0};
  std::vector<double> grid(points);
  for (std::size_t i = 0; i < points; ++i)
    grid[i] = std::lerp(r.first_urad, r.last_urad, static_cast<double>(i) / static_cast<double>(points - 1));
  return grid;
}

}  // namespace takagi_taupin
