#pragma once
// The Takagi–Taupin plate as the crystal it is: its elastic constants, its orientation and
// how it is held. The default is the isotropic plate of the setup's Poisson ratio, free to
// take its anticlastic shape: the curve of Holding::free.
//
//   model::Plate plate{.material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0},
//                      .holding = model::Holding::held};
//   auto tt = model::takagi_taupin_curve(d, theta, {.plate = plate});
//   double nu = model::plate_poisson_ratio(plate, d).value();  // for a Penning–Polder setup
//
// The frame (takagi_taupin/elastic_compliance.h): y along the bending axis, x along the
// entrance surface in the diffraction plane, z the surface normal; at the asymmetry angle
// α = 90° the reflection lies along x.
#include <array>
#include <optional>
#include <string>
#include <variant>

#include "model/crystal.h"
#include "model/derived.h"
#include "model/result.h"
#include "takagi_taupin/setting.h"

namespace model {

using takagi_taupin::Holding;

// Stiffness constants of a cubic crystal, in any one unit (only their ratios enter).
struct CubicConstants {
  double C11 = 0.0, C12 = 0.0, C44 = 0.0;
  friend bool operator==(const CubicConstants&, const CubicConstants&) = default;
};
// A full compliance in the crystal's cube axes, Voigt order xx yy zz yz xz xy, any unit.
using CubeCompliance = std::array<std::array<double, 6>, 6>;

struct Plate {
  // None: isotropic with the setup's Poisson ratio, any orientation. A name: its row of the
  // elastic-constant table (elastic_table.h). Otherwise the user's own constants.
  std::variant<std::monostate, std::string, CubicConstants, CubeCompliance> material{};
  std::array<int, 3> reflection{};  // (h k l) of the crystal file's reflection
  // [u v w] along y, perpendicular to the reflection: whole indices, or any real direction in
  // cube axes (as rotated_bending_axis gives it).
  std::array<double, 3> bending_axis{};
  Holding holding = Holding::free;
  // 0: none. Held: the toroid's second radius (none is a cylinder). Free: with it given, the
  // plate is bent by the two torques that give both radii.
  double sagittal_radius_m = 0.0;
  // For the user's constants: the cubic lattice constant that the reflection is checked
  // against. A table crystal has its own.
  double lattice_constant_m = 0.0;
  friend bool operator==(const Plate&, const Plate&) = default;
};

// The plate in the solver's lab frame for a setup: empty for an isotropic plate without a
// sagittal radius (the solver then takes the setup's Poisson ratio). Errors (kind setup)
// refuse, with the reason, an unknown crystal, a bending axis not perpendicular to the
// reflection, and a reflection whose spacing a/√(h²+k²+l²) is not the crystal file's
// D_SPACING to 1e-4 relative.
Result<std::optional<takagi_taupin::Elasticity>> plate_elasticity(const Plate& plate, const Derived& d);

// The plate's bending axis turned by `rotation_deg` about its reflection, right-handed about
// (h k l): the in-plane orientation of the cut, from the plate's own axis. A quarter turn takes
// [u v w] to (h k l) × [u v w] (for Si 111 about [1 −1 0]: [1 1 −2]; 60° gives [1 0 −1]). Of the
// same length, real components; 0 gives the axis back unchanged. Refuses (kind setup) a plate
// whose orientation is not a frame, or an angle that is not finite.
Result<std::array<double, 3>> rotated_bending_axis(const Plate& plate, double rotation_deg);

// The refusals of plate_elasticity that do not depend on the setup, against a crystal file: all
// of them but the asymmetry's. A scan checks its plate with it once, before any setup.
std::optional<Error> plate_error(const Plate& plate, const Crystal& crystal);

// The plate the Penning–Polder theory bends: isotropic with the setup's Poisson ratio, free to
// take its saddle shape, no sagittal radius of its own. Plate{} is one, whatever its reflection
// and bending axis, which an isotropic plate does not feel.
bool penning_polder_plate(const Plate& plate);
// Empty for such a plate; otherwise text::penning_polder_plate: the refusal of a request of the
// Penning–Polder theory alone, which would ignore the plate.
std::string penning_polder_plate_error(const Plate& plate);

// The ratio −S12/S11 in the lab frame: the Poisson ratio that the free plate's anticlastic
// bending implies, to give a Penning–Polder setup. The setup's own for an isotropic plate.
Result<double> plate_poisson_ratio(const Plate& plate, const Derived& d);

}  // namespace model
