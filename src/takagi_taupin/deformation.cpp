#include "takagi_taupin/deformation.h"

#include <cmath>

namespace takagi_taupin {

double deformation_term(const Setting& s, const Coefficients& c, double z) {
  if (s.radius_m == 0.0) return 0.0;
  const double R1 = s.radius_m;
  const double nu = s.poisson_ratio;
  // 1/R2: the anticlastic radius -R1/ν, or none.
  const double inverse_R2 = s.anticlastic == Anticlastic::free ? -nu / R1 : 0.0;
  const ScanGeometry& g = c.geometry;
  const double x = -z / std::tan(g.incidence);  // on the incident ray through the origin
  const double from_mid_plane = z + s.thickness_m / 2.0;
  const double dux_dx = -from_mid_plane / R1;
  const double dux_dz = -x / R1;
  const double duz_dx = x / R1;
  const double duz_dz = nu / (1.0 - nu) * (1.0 / R1 + inverse_R2) * from_mid_plane;
  const double sin_phi = std::sin(g.diffraction_vector), cos_phi = std::cos(g.diffraction_vector);
  const double cos_ah = std::cos(g.exit), sin_ah = std::sin(g.exit);
  const double along_sh = c.h * (sin_phi * cos_ah * dux_dx + sin_phi * sin_ah * dux_dz + cos_phi * cos_ah * duz_dx +
                                 cos_phi * sin_ah * duz_dz);
  return g.q_h * along_sh;
}

LinearTerm deformation_line(const Setting& s, const Coefficients& c) {
  const double at_surface = deformation_term(s, c, 0.0);
  const double at_exit = deformation_term(s, c, -s.thickness_m);
  return {at_surface, (at_surface - at_exit) / s.thickness_m};
}

}  // namespace takagi_taupin
