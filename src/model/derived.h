#pragma once
// The derived quantities of one setup of one crystal: everything the program's
// info file prints, and the scales of the curve.
#include <string>
#include <vector>

#include "model/crystal.h"
#include "model/penning_polder_names.h"
#include "model/result.h"
#include "takagi_taupin/geometry.h"

namespace model {

struct Derived {
  Setup setup;                             // as given
  double radius_m = 0.0;                   // with 0 replaced by 1.0e6
  double thickness_m = 0.0;                // with 0 replaced by 1000 mm, in m
  double asymmetry_displayed_rad = 0.0;    // asymmetry_deg / 57.29577951308232, as the info file shows it
  CrystalValues crystal;                   // structure factors, psi values, refraction at the Bragg angle
  Geometry geometry;                       // wavelength, Bragg angle, direction cosines, B, MU, susceptibilities
  PenningPolderQuantities penning_polder;  // RMIN, YSCALE, DTHETA0, BETA, FRACT ...
  SurfaceAngles surface;                   // degrees
  // Laue (transmission) or Bragg (reflection) at the Bragg angle. The Penning–Polder
  // quantities, and Y with them, are of Laue plates: not numbers in a Bragg case.
  takagi_taupin::Geometry case_geometry = takagi_taupin::Geometry::laue;
  bool radius_below_rmin = false;  // the program's curvature warning: RMIN > radius
  // Texts the program would have written on the console and gone on: the
  // sin(theta)/lambda > 2 warning, the curvature warning.
  std::vector<std::string> warnings;
};

// Errors, all of kind setup. First the library's own, which the program does
// not make (its run lets such values flow into its files):
//   a value out of its range (setup_limits.h): "<field> = <value>: <allowed range>".
// Then the program's, in its order, with its texts:
//   "<E> eV is outside this crystal file's <min>–<max> eV" (the library's line),
//   the "CRYSTAL_FH ... photon energy is out of range" lines, then
//   "bendoscope ABORTED: PHOTON ENERGY OUT OF CRYSTAL DATA RANGE";
//   "photon_energy_eV = <E>: below this reflection's cutoff ..." (the library's:
//     the wavelength exceeds 2d, so there is no Bragg angle);
//   "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY"
//     (neither the program's Laue case over 0°–180° nor a Bragg case, takagi_taupin/geometry.h,
//     over 0°–360°), with the ranges of both cases;
//   "bendoscope ABORTED: WRONG POLARIZATION NUMBER.".
Result<Derived> derive(const Crystal& crystal, const Setup& setup);

}  // namespace model
