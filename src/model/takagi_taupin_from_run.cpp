#include "model/takagi_taupin_from_run.h"

#include <stdexcept>

namespace model {

using takagi_taupin::Polarization;
using takagi_taupin::Setting;

Setting takagi_taupin_setting_from_run(const TakagiTaupinRunQuantities& r) {
  Setting s;
  // The psi values carry the sign of the structure factors; the susceptibilities here
  // have a positive imaginary part for absorption.
  s.chi_0 = -std::conj(r.PSI_0);
  s.chi_h = -std::conj(r.PSI_H);
  s.chi_hbar = -std::conj(r.PSI_HBAR);
  s.wavelength_m = r.LAMBDA;
  s.d_spacing_m = r.D_SPACING * 1e-2;
  s.bragg_angle_rad = r.TETAB;
  s.asymmetry_rad = r.ALPHA;
  s.thickness_m = r.thickness_m;
  s.radius_m = r.radius_m;
  s.poisson_ratio = r.poisson_ratio;
  s.holding = r.holding;
  s.elasticity = r.elasticity;
  switch (r.polarization) {
    case 1:
      s.polarization = Polarization::s;
      break;
    case 2:
      s.polarization = Polarization::p;
      break;
    case 3:
      s.polarization = Polarization::unpolarized;
      break;
    default:
      throw std::invalid_argument("polarization code must be 1 (s), 2 (p) or 3 (unpolarized)");
  }
  return s;
}

}  // namespace model
