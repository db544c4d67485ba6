#pragma once
// Diffraction geometry of one setup, stage by stage as the program's run
// takes them: wavelength, Bragg angle, absorption, direction cosines,
// asymmetry and polarization factors, susceptibilities.
#include <cstdint>
#include <optional>

#include "penning_polder/quantities.h"

namespace penning_polder {

// A thickness of exactly 0 stands for 1000 mm, a radius of exactly 0 for 1.0e6 m.
constexpr double thickness_in_use_mm(double thickness_mm) { return thickness_mm == 0.0 ? 1000.0 : thickness_mm; }
constexpr double radius_in_use_m(double radius_m) { return radius_m == 0.0 ? 1.0e6 : radius_m; }
double millimetres_to_metres(double mm);

// LAMBDA_A in Å.
double wavelength(double photon_energy);

// The asymmetry angle as the info file shows it, by division.
double displayed_asymmetry_radians(double asymmetry_angle_degrees);

// TETAB from the wavelength (Å) and the lattice spacing (cm).
double bragg_angle(double LAMBDA_A, double D_SPACING);

// MU (1/m), LAMBDA and VCELL; needs LAMBDA_A.
void derive_absorption(Geometry& g, const CrystalValues& crystal);

// ALPHA, ALPHA_T, GAMMA0, GAMMAH and B; needs TETAB.
void derive_asymmetry(Geometry& g, double asymmetry_angle_degrees);

// B < 0 is inconsistent, and so are two negative direction cosines: B is then
// positive, but the beam would enter through the exit face. B = 0 and a B
// that is not a number pass.
constexpr bool asymmetry_consistent(const Geometry& g) { return !(g.B < 0.0) && !(g.GAMMA0 < 0.0 && g.GAMMAH < 0.0); }

// POLFAC for the codes 1 (s), 2 (p) and 3 (unpolarized); nothing for any other.
std::optional<double> polarization_factor(std::int32_t polarization, double TETAB);

// Principal square root of a × b.
Complex geometric_mean(const Complex& a, const Complex& b);

// str, SQPSI, CHISCALE, CHI0I, CHI0R, CHIHI and CHIH.
void derive_susceptibilities(Geometry& g, const CrystalValues& crystal);

SurfaceAngles surface_angles(double TETAB, double ALPHA);

}  // namespace penning_polder
