/*
 * Checks a setup's numbers field by field and words the first refusal, with the value printed so
 * that it reads back exactly. It also gives the photon energy below which a lattice spacing has no
 * Bragg angle.
 */
#include "model/setup_limits.h"

#include <charconv>
#include <cmath>

#include "model/penning_polder_names.h"

namespace model {

std::string value_text(double value) {
  // Handled apart because to_chars may add a sign or a payload to a NaN.
  if (std::isnan(value)) return "nan";
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // to_chars writes no terminating zero, so the string is built from both ends.
  return {digits, end};
}

namespace {

std::string refused(const char* field, double value, const char* allowed) {
  return std::string(field) + " = " + value_text(value) + ": " + allowed;
}

}  // namespace

std::optional<std::string> setup_out_of_range(const Setup& s) {
  if (!std::isfinite(s.photon_energy_eV) || !(s.photon_energy_eV > 0.0))
    return refused("photon_energy_eV", s.photon_energy_eV, "must be a finite energy above 0 eV");
  if (!std::isfinite(s.radius_m))
    return refused("radius_m", s.radius_m, "must be a finite radius in m (0 for a flat crystal)");
  if (!std::isfinite(s.asymmetry_deg))
    return refused("asymmetry_deg", s.asymmetry_deg, "must be a finite angle in degrees");
  if (!std::isfinite(s.thickness_mm) || !(s.thickness_mm >= 0.0))
    return refused("thickness_mm", s.thickness_mm,
                   "must be a finite thickness of at least 0 mm (0 stands for 1000 mm)");
  // NaN fails both comparisons and infinities fall outside the bounds, so no isfinite is needed.
  if (!(s.poisson_ratio > -1.0 && s.poisson_ratio <= 0.5))
    return refused("poisson_ratio", s.poisson_ratio, "must lie in (-1, 0.5]");
  return std::nullopt;
}

// 1 cm is 1e8 Å, so a spacing of 2e-8 cm gives a longest wavelength of 4 Å as the divisor.
double cutoff_energy_eV(double d_spacing_cm) { return hc / (2.0e8 * d_spacing_cm); }

}  // namespace model
