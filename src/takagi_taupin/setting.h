#pragma once
// A crystal plate and the beam on it: everything a Takagi–Taupin curve depends on. The plate
// is a Laue or a Bragg case as geometry.h tells from its asymmetry at the Bragg angle.
#include <complex>
#include <optional>
#include <string>
#include <string_view>

#include "takagi_taupin/elastic_compliance.h"

namespace takagi_taupin {

enum class Polarization { s, p, unpolarized };

// Free: bent by a torque about y alone (with a sagittal radius: by the two torques that give
// both radii); the isotropic plate so takes its anticlastic (saddle) shape, sagittal radius
// -R1/ν. Held: bonded or clamped to a toroid of the two radii; the isotropic plate's sagittal
// radius is held infinite.
enum class Holding { free, held };

// The plate as an anisotropic body (deformation.h has its three cases).
struct Elasticity {
  Compliance lab_compliance{};  // in the lab frame (elastic_compliance.h); only its ratios matter
  Holding holding = Holding::free;
  // 0: none given, that is infinite for a held plate and the crystal's own reaction for a free one.
  double sagittal_radius_m = 0.0;
};

struct Setting {
  // Susceptibilities of the forward direction and of the reflections h and -h,
  // imaginary parts positive for an absorbing crystal.
  std::complex<double> chi_0, chi_h, chi_hbar;
  double wavelength_m = 0.0;
  double d_spacing_m = 0.0;      // spacing of the reflecting planes
  double bragg_angle_rad = 0.0;  // asin(wavelength / (2 d))
  // Asymmetry angle α as the Penning–Polder run takes it: 90° is the symmetric Laue case.
  // In (x along the surface, z along its normal) the diffraction vector lies along
  // (sin φ, cos φ) with φ = 180° - α; the beams' direction cosines are sin(α ∓ θ).
  double asymmetry_rad = 0.0;
  double thickness_m = 0.0;
  double radius_m = 0.0;  // meridional bending radius; 0 is a flat plate; > 0 entrance surface concave
  double poisson_ratio = 0.224;
  Holding holding = Holding::free;  // of the isotropic plate
  Polarization polarization = Polarization::s;
  // Empty: the isotropic plate of poisson_ratio, held as `holding` says. Otherwise it
  // replaces both.
  std::optional<Elasticity> elasticity{};
};

// Empty when the setting can be solved; otherwise what is wrong with it. Among the refusals, a
// bending radius (either one) of less than the plate's thickness: bent that far, it is no
// longer a plate, and the solver's depth steps cannot follow its strain (all NaN).
std::string setting_error(const Setting& setting);

// The smallest tolerance of a point: below it the depth steps' error estimates are at the
// rounding of double precision and no point converges. The solver itself takes any positive
// tolerance (a point it cannot hold to it is NaN, and counted); the requests of the model's
// front doors (a curve request, a scan, an energy curve, a map) refuse one below this.
inline constexpr double smallest_tolerance = 1e-12;
// The tolerance a point is solved to when the caller names none.
inline constexpr double default_tolerance = 1e-7;
// What the solver and the requests say of a tolerance that is not above 0.
inline constexpr std::string_view tolerance_not_positive = "tolerance must be positive";
// Empty for a tolerance that a request can use; otherwise why not.
std::string tolerance_error(double tolerance);

}  // namespace takagi_taupin
