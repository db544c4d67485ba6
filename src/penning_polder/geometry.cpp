/*
 * Turns photon energy, lattice spacing and asymmetry angle into the geometry quantities, filling a
 * shared Geometry in stages. The wavelength in Å comes first, then the Bragg angle and absorption,
 * then the direction cosines. The susceptibilities come last, since they read LAMBDA, MU and
 * VCELL, which derive_absorption stores.
 */
#include "penning_polder/geometry.h"

#include <cmath>

#include "numeric/complex.h"
#include "numeric/constants.h"
#include "numeric/extended.h"
#include "penning_polder/constants.h"

namespace penning_polder {

using numeric::degrees_per_radian;
using numeric::ld;
using numeric::pi;
using numeric::stored;
using numeric::two_pi;

double millimetres_to_metres(double mm) { return stored(ld(mm) / 1000.0); }

double wavelength(double photon_energy) { return stored(ld(hc) / photon_energy); }

double displayed_asymmetry_radians(double asymmetry_angle_degrees) {
  return stored(ld(asymmetry_angle_degrees) / degrees_per_radian);
}

// Dividing by 2.0e8 halves the wavelength and takes Å to cm, matching D_SPACING; a ratio above 1
// has no Bragg angle and gives NaN.
double bragg_angle(double LAMBDA_A, double D_SPACING) { return std::asin(stored(ld(LAMBDA_A) / 2.0e8 / D_SPACING)); }

void derive_absorption(Geometry& g, const CrystalValues& crystal) {
  // In 1/cm here, because 1e-8 takes Å to cm; the factor 100 below makes it 1/m.
  g.MU = stored(ld(two_pi) * -2.0 * crystal.REFRAC.im / (ld(g.LAMBDA_A) * 1e-8));
  g.LAMBDA = stored(ld(g.LAMBDA_A) * 1e-10);
  g.MU = stored(ld(g.MU) * 100.0);
  g.VCELL = stored(ld(electron_radius_cm) / crystal.RN * 1e-6);
}

void derive_asymmetry(Geometry& g, double asymmetry_angle_degrees) {
  g.ALPHA = stored(ld(asymmetry_angle_degrees) * pi / 180.0);
  // Measured from 90°: an asymmetry of 90° gives ALPHA_T = 0, equal cosines and B = 1, while 0°
  // gives opposite cosines and B = -1, which asymmetry_consistent rejects.
  g.ALPHA_T = stored(ld(pi) / -2.0 + g.ALPHA);
  g.GAMMA0 = std::cos(stored(ld(g.TETAB) - g.ALPHA_T));
  g.GAMMAH = std::cos(stored(ld(g.TETAB) + g.ALPHA_T));
  g.B = stored(ld(g.GAMMA0) / g.GAMMAH);
}

std::optional<double> polarization_factor(std::int32_t polarization, double TETAB) {
  switch (polarization) {
    case 1:
      return 1.0;
    case 2:
      return std::fabs(std::cos(stored(2.0L * TETAB)));
    case 3:
      // Mean of the s factor 1 and the p factor: 0.75 at a Bragg angle of 30°.
      return stored((ld(std::fabs(std::cos(stored(2.0L * TETAB)))) + 1.0) / 2.0);
    default:
      return std::nullopt;
  }
}

Complex geometric_mean(const Complex& a, const Complex& b) { return numeric::principal_sqrt(numeric::multiply(a, b)); }

void derive_susceptibilities(Geometry& g, const CrystalValues& crystal) {
  g.str = geometric_mean(crystal.F_H, crystal.F_HBAR);
  g.SQPSI = geometric_mean(crystal.PSI_H, crystal.PSI_HBAR);
  g.CHISCALE = stored(ld(electron_radius_m) / (ld(pi) * g.VCELL));
  // Undoes the scaling of MU, leaving twice REFRAC.im apart from rounding.
  g.CHI0I = stored(ld(g.LAMBDA) * g.MU / (ld(pi) * -2.0));
  g.CHI0R = stored(-(ld(crystal.F_0.re) * g.CHISCALE * (ld(g.LAMBDA) * g.LAMBDA)));
  g.CHIHI = stored(ld(g.str.im) * g.CHISCALE * g.LAMBDA * g.LAMBDA);
  // Both parts negated, unlike CHIHI.
  g.CHIH = {stored(-(ld(g.CHISCALE) * g.str.re * g.LAMBDA * g.LAMBDA)),
            stored(-(ld(g.CHISCALE) * g.str.im * g.LAMBDA * g.LAMBDA))};
}

SurfaceAngles surface_angles(double TETAB, double ALPHA) {
  return {stored((ld(TETAB) + ALPHA) * 180.0 / pi), stored((ld(pi) - TETAB + ALPHA) * 180.0 / pi)};
}

}  // namespace penning_polder
