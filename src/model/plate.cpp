/*
 * Turns a plate as a user describes it into the elasticity that the Takagi–Taupin solver takes, or
 * into an error with the reason. A plate with a material passes checks of its orientation, its
 * constants, its spacing against the crystal file and its compliance, and the first failure ends
 * the chain; plate_elasticity() then rotates the compliance into the lab frame, while
 * plate_error() stops at the checks and needs no setup. A plate without a material is isotropic:
 * it skips the chain, and its orientation is checked only when one is given.
 */
#include "model/plate.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "model/elastic_table.h"
#include "model/messages.h"
#include "takagi_taupin/elastic_compliance.h"

namespace model {
namespace {

namespace tt = takagi_taupin;

Error refused(const std::string& why) { return Error{"plate: " + why, Error::Kind::setup}; }

// to_chars writes no terminating zero, so the string is built up to the returned end. Six
// significant digits: 5.4310205 gives 5.43102.
std::string digits(double v) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr;
  return std::string(text, end);
}

std::string indices(const std::array<int, 3>& v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

std::string table_names() {
  std::string names;
  for (const ElasticConstants& row : elastic_table()) names += (names.empty() ? "" : ", ") + row.crystal;
  return names;
}

struct Material {
  tt::Compliance cube;
  double lattice_constant_m = 0.0;
  std::string name;
};

// Requires a plate that has a material. A table name brings its own lattice constant and leaves
// plate.lattice_constant_m unread; the user's constants depend on that field.
Result<Material> material_of(const Plate& plate) {
  if (const auto* name = std::get_if<std::string>(&plate.material)) {
    const std::optional<ElasticConstants> row = elastic_constants(*name);
    if (!row)
      return refused("no elastic constants for '" + *name + "' in the table (" + table_names() +
                     "): give the crystal's own C11, C12, C44 or its compliance");
    return Material{tt::cubic_compliance(row->C11_GPa, row->C12_GPa, row->C44_GPa), row->lattice_constant_m,
                    row->crystal};
  }
  // Zero is the field's default and so means "not given"; it gets a message that asks for the
  // value, apart from the one for a negative or non-finite length.
  if (plate.lattice_constant_m == 0.0)
    return refused(
        "the user's constants need the crystal's lattice constant, to check the reflection against the "
        "crystal file");
  if (!(plate.lattice_constant_m > 0.0) || !std::isfinite(plate.lattice_constant_m))
    return refused("the lattice constant " + digits(plate.lattice_constant_m) + " m must be a finite length above 0");
  // The negated test refuses NaN, and the finite sum catches an infinite C11 or C44 that would
  // meet the inequalities. C11 = 166, C12 = 64, C44 = 80 passes, with 102, 294 and 80 all above 0.
  if (const auto* c = std::get_if<CubicConstants>(&plate.material)) {
    // Stable cubic crystal: C11 > |C12|, C11 + 2 C12 > 0, C44 > 0.
    if (!(c->C11 - std::fabs(c->C12) > 0.0 && c->C11 + 2.0 * c->C12 > 0.0 && c->C44 > 0.0) ||
        !std::isfinite(c->C11 + c->C12 + c->C44))
      return refused("C11, C12, C44 must describe a stable cubic crystal: C11 > |C12|, C11 + 2 C12 > 0, C44 > 0");
    return Material{tt::cubic_compliance(c->C11, c->C12, c->C44), plate.lattice_constant_m, "the crystal"};
  }
  // std::get throws std::bad_variant_access on a plate without a material; the callers of
  // checked_compliance() return before that for such a plate.
  return Material{std::get<CubeCompliance>(plate.material), plate.lattice_constant_m, "the crystal"};
}

// The reflection's spacing through the lattice constant against the file's D_SPACING.
std::string spacing_error(const Plate& plate, const Material& m, double D_SPACING_cm) {
  const auto& h = plate.reflection;
  // Each index is widened to double before it is multiplied, so large ones cannot overflow int.
  // For a = 5.431 A, (1 1 1) gives 5.431 / 1.732 = 3.136 A; a file of the (2 2 0) reflection,
  // 1.920 A, would differ by 0.39 and be refused.
  const double root = std::sqrt(double(h[0]) * h[0] + double(h[1]) * h[1] + double(h[2]) * h[2]);
  const double from_lattice_m = m.lattice_constant_m / root;
  const double in_file_m = D_SPACING_cm * 1e-2;
  const double difference = std::fabs(in_file_m / from_lattice_m - 1.0);
  // A NaN difference fails this comparison and is therefore reported, not passed.
  if (difference <= 1e-4) return {};
  return "the reflection (" + indices(h) + ") of " + m.name + " has the spacing a/sqrt(" + digits(root * root) +
         ") = " + digits(from_lattice_m * 1e10) + " A (a = " + digits(m.lattice_constant_m * 1e10) +
         " A), the crystal file's D_SPACING is " + digits(in_file_m * 1e10) + " A: relative difference " +
         digits(difference) + ", more than 1e-4; is the file of another reflection?";
}

// A crystal plate's compliance in cube axes, once its orientation, its crystal and its
// reflection against the crystal file pass.
Result<tt::Compliance> checked_compliance(const Plate& plate, double D_SPACING_cm) {
  if (const std::string why = tt::orientation_error(plate.reflection, plate.bending_axis); !why.empty())
    return refused(why);
  Result<Material> m = material_of(plate);
  if (!m) return m.error();
  if (const std::string why = spacing_error(plate, *m, D_SPACING_cm); !why.empty()) return refused(why);
  // This covers all three kinds of material, but it matters most for a full CubeCompliance, which
  // material_of() hands on without a look at its numbers.
  if (const std::string why = tt::compliance_error(m->cube); !why.empty()) return refused(why);
  return m->cube;
}

// An isotropic plate needs no orientation, but one that is given must be a frame: it is the
// one that rotated() turns, and the one a user meant.
bool orientation_given(const Plate& plate) {
  // Either of the two is enough, so an orientation given by half goes to the check instead of
  // being ignored.
  return plate.reflection != std::array<int, 3>{} || plate.bending_axis != std::array<double, 3>{};
}

std::optional<Error> isotropic_orientation_error(const Plate& plate) {
  if (!orientation_given(plate)) return std::nullopt;
  if (const std::string why = tt::orientation_error(plate.reflection, plate.bending_axis); !why.empty())
    return refused(why);
  return std::nullopt;
}

}  // namespace

Result<std::optional<tt::Elasticity>> plate_elasticity(const Plate& plate, const Derived& d) {
  if (!std::isfinite(plate.sagittal_radius_m)) return refused("sagittal radius must be finite (0 for none)");
  if (std::holds_alternative<std::monostate>(plate.material)) {
    if (const std::optional<Error> e = isotropic_orientation_error(plate)) return *e;
    // This is a success that holds an empty optional, not an error: callers have two layers to
    // test.
    if (plate.sagittal_radius_m == 0.0) return std::optional<tt::Elasticity>{};
    // Both radii given: the isotropic body in the general form; every orientation is the same.
    return std::optional<tt::Elasticity>{
        tt::Elasticity{tt::isotropic_compliance(d.setup.poisson_ratio), plate.holding, plate.sagittal_radius_m}};
  }
  Result<tt::Compliance> cube = checked_compliance(plate, d.crystal.D_SPACING);
  if (!cube) return cube.error();
  // The axes depend on the asymmetry through ALPHA, so one plate has a different lab compliance in
  // each asymmetry, and the result must not be reused for another setup.
  const tt::Axes Q = tt::lab_axes(plate.reflection, plate.bending_axis, d.geometry.ALPHA);
  return std::optional<tt::Elasticity>{tt::Elasticity{tt::rotated(*cube, Q), plate.holding, plate.sagittal_radius_m}};
}

// Repeats the opening checks of plate_elasticity() in the same order, so that both refuse a plate
// for the same reason. A change to the checks of one has to be made in the other.
std::optional<Error> plate_error(const Plate& plate, const Crystal& crystal) {
  if (!std::isfinite(plate.sagittal_radius_m)) return refused("sagittal radius must be finite (0 for none)");
  if (std::holds_alternative<std::monostate>(plate.material)) return isotropic_orientation_error(plate);
  Result<tt::Compliance> cube = checked_compliance(plate, crystal.D_SPACING());
  if (!cube) return cube.error();
  return std::nullopt;
}

Result<std::array<double, 3>> rotated_bending_axis(const Plate& plate, double rotation_deg) {
  if (!std::isfinite(rotation_deg)) return refused("the bending axis's rotation must be a finite angle");
  // An isotropic plate may leave its orientation out elsewhere, but here there would be nothing to
  // turn.
  if (plate.reflection == std::array<int, 3>{} && plate.bending_axis == std::array<double, 3>{})
    return refused(
        "turning the bending axis about the reflection needs the plate's reflection (h k l) and "
        "bending axis [u v w]");
  if (const std::string why = tt::orientation_error(plate.reflection, plate.bending_axis); !why.empty())
    return refused("to turn the bending axis about the reflection: " + why);
  return tt::rotated_about_reflection(plate.reflection, plate.bending_axis, rotation_deg * (std::numbers::pi / 180.0));
}

bool penning_polder_plate(const Plate& plate) {
  // The comparison with 0 is exact: a sagittal radius so large that it hardly bends the plate
  // still makes it another plate.
  return std::holds_alternative<std::monostate>(plate.material) && plate.holding == Holding::free &&
         plate.sagittal_radius_m == 0.0;
}

std::string penning_polder_plate_error(const Plate& plate) {
  return penning_polder_plate(plate) ? std::string{} : std::string(text::penning_polder_plate);
}

Result<double> plate_poisson_ratio(const Plate& plate, const Derived& d) {
  // Returned before any check, so a bad orientation of an isotropic plate is not reported here.
  if (std::holds_alternative<std::monostate>(plate.material)) return d.setup.poisson_ratio;
  Result<std::optional<tt::Elasticity>> e = plate_elasticity(plate, d);
  if (!e) return e.error();
  // The inner optional needs no test: plate_elasticity() leaves it empty only for a plate without
  // a material, which has returned above.
  return tt::poisson_ratio_xy((*e)->lab_compliance);
}

}  // namespace model
