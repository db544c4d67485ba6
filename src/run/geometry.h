#pragma once
// Diffraction geometry: wavelength, point count, Bragg angle, direction
// cosines, asymmetry and polarization factors, susceptibilities.
#include <cstdint>
#include <optional>

#include "run/run_state.h"

namespace run {

// LAMBDA_A in Å.
double wavelength(double photon_energy);

// NTOT = trunc((y_max - y_min) / y_step + 1) on the extended value itself;
// INT32_MIN when that value is not finite or leaves the int32 range.
std::int32_t point_count(double y_min, double y_max, double y_step);

// The asymmetry angle as the derived section shows it.
double displayed_asymmetry_radians(double asymmetry_angle_degrees);

// TETAB from the wavelength (Å) and the lattice spacing (cm).
double bragg_angle(double LAMBDA_A, double D_SPACING);

// MU (1/m), LAMBDA and VCELL; needs LAMBDA_A.
void derive_absorption(Geometry& g, const CrystalValues& crystal);

// ALPHA, ALPHA_T, GAMMA0, GAMMAH and B; needs TETAB.
void derive_asymmetry(Geometry& g, double asymmetry_angle_degrees);

// B = 0 and a B that is not a number pass.
constexpr bool asymmetry_consistent(double B) { return !(B < 0.0); }

// POLFAC for the codes 1 (s), 2 (p) and 3 (unpolarized); nothing for any other.
std::optional<double> polarization_factor(std::int32_t polarization, double TETAB);

// Principal square root of a × b.
Complex geometric_mean(const Complex& a, const Complex& b);

// str, SQPSI, CHISCALE, CHI0I, CHI0R, CHIHI and CHIH.
void derive_susceptibilities(Geometry& g, const CrystalValues& crystal);

// Incidence and exit angles (degrees) referred to the crystal surface.
struct SurfaceAngles {
  double incidence = 0.0;
  double exit = 0.0;
};
SurfaceAngles surface_angles(double TETAB, double ALPHA);

}  // namespace run
