#pragma once
// The texts of the setup checks that the program's run and the library share.
#include <string_view>

namespace model::text {

inline constexpr std::string_view wrong_asymmetry =
    "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY";
inline constexpr std::string_view wrong_polarization = "bendoscope ABORTED: WRONG POLARIZATION NUMBER. ";
inline constexpr std::string_view energy_out_of_range =
    "bendoscope ABORTED: PHOTON ENERGY OUT OF CRYSTAL DATA RANGE";

// The curvature warning.
inline constexpr std::string_view warning_rule = "**** WARNING ****";
inline constexpr std::string_view warning_text = "> radius of curvature smaller than minimum allowed by the theory <";

// The library's own: a plate given to the Penning–Polder theory alone, which would ignore it.
inline constexpr std::string_view penning_polder_plate =
    "the Penning–Polder theory takes an isotropic Poisson ratio from the setup (poisson_ratio, --poisson), not a "
    "plate: give the setup the plate's free-plate ratio, which Plate.poisson_ratio(derived) gives, or ask for the "
    "theory takagi-taupin or both to solve the plate";

}  // namespace model::text
