#include "takagi_taupin/laue_window.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/geometry.h"

namespace takagi_taupin {

using std::numbers::pi;

double critical_angle_rad(const Setting& s) { return std::sqrt(std::abs(s.chi_0)); }

namespace {

bool reflecting(const Setting& s) { return geometry_at(s.asymmetry_rad, s.bragg_angle_rad) == Geometry::bragg; }

// Glancing angle θ: γ0 = sin(α − θ) exceeds sin g while α − θ stays within (g, π − g), and
// γh = sin(α + θ) stays below −sin g while α + θ stays within (π + g, 2π − g), α taken in
// (π/2, 3π/2), where a Bragg case lies. The lower ends bind; the upper ones lie beyond 90°, up to
// which both beams keep their sides of the surface.
LaueWindow bragg_window(const Setting& s, double g) {
  const double alpha = std::remainder(s.asymmetry_rad - pi, 2.0 * pi) + pi;
  LaueWindow w{0.0, 0.0, WindowEdge::entrance_surface, WindowEdge::normal};
  double low = alpha - pi + g;
  if (pi + g - alpha > low) low = pi + g - alpha, w.first_edge = WindowEdge::reflecting_surface;
  const double high = pi / 2;
  w.first_urad = (low - s.bragg_angle_rad) * 1e6;
  w.last_urad = (high - s.bragg_angle_rad) * 1e6;
  return w;
}

}  // namespace

LaueWindow laue_window(const Setting& s) {
  // Glancing angle θ: the cosines sin(α ∓ θ) exceed sin g while α ∓ θ stays within (g, π - g).
  const double g = std::asin(std::min(1.0, critical_angle_rad(s)));
  if (reflecting(s)) return bragg_window(s, g);
  const double alpha = std::remainder(s.asymmetry_rad, 2.0 * pi);
  LaueWindow w;
  double low = 0.0, high = alpha - g;
  if (alpha - pi + g > low) low = alpha - pi + g, w.first_edge = WindowEdge::entrance_surface;
  if (g - alpha > low) low = g - alpha, w.first_edge = WindowEdge::exit_surface;
  if (pi - alpha - g < high) high = pi - alpha - g, w.last_edge = WindowEdge::exit_surface;
  w.first_urad = (low - s.bragg_angle_rad) * 1e6;
  w.last_urad = (high - s.bragg_angle_rad) * 1e6;
  return w;
}

bool in_laue_window(const Setting& s, double dtheta_urad) {
  if (!std::isfinite(dtheta_urad)) return false;
  const ScanGeometry geometry = scan_geometry(s, dtheta_urad * 1e-6);
  const double g = critical_angle_rad(s);
  const bool beams = reflecting(s) ? geometry.gamma_h < -g : geometry.gamma_h > g;
  return geometry.theta > 0.0 && geometry.theta < pi / 2 && geometry.gamma_0 > g && beams;
}

const char* window_edge_text(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::planes:
      return "the beam parallel to the reflecting planes";
    case WindowEdge::entrance_surface:
      return "the incident beam at the critical angle of the entrance surface";
    case WindowEdge::exit_surface:
      return "the diffracted beam at the critical angle of the back surface";
    case WindowEdge::reflecting_surface:
      return "the diffracted beam at the critical angle of the entrance surface";
    case WindowEdge::normal:
      return "the beam normal to the reflecting planes";
  }
  return "";
}

}  // namespace takagi_taupin
