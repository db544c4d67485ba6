/*
 * Picks the Laue or Bragg case from the signs of two sines.
 */
#include "takagi_taupin/geometry.h"

#include <cmath>

namespace takagi_taupin {

// A NaN angle fails the negated test and gives none, as does γh = 0, a diffracted beam along the
// surface.
std::optional<Geometry> geometry_at(double asymmetry_rad, double theta_rad) {
  const double gamma_0 = std::sin(asymmetry_rad - theta_rad);
  const double gamma_h = std::sin(asymmetry_rad + theta_rad);
  if (!(gamma_0 > 0.0)) return std::nullopt;
  if (gamma_h > 0.0) return Geometry::laue;
  if (gamma_h < 0.0) return Geometry::bragg;
  return std::nullopt;
}

std::string_view geometry_name(Geometry geometry) { return geometry == Geometry::laue ? "Laue" : "Bragg"; }

}  // namespace takagi_taupin
