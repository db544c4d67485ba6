#pragma once
// The texts of the setup checks that the program's run and the model share.
#include <string_view>

namespace penning_polder::text {

inline constexpr std::string_view wrong_asymmetry =
    "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY";
inline constexpr std::string_view wrong_polarization = "bendoscope ABORTED: WRONG POLARIZATION NUMBER. ";
inline constexpr std::string_view energy_out_of_range = "bendoscope ABORTED: PHOTON ENERGY OUT OF CRYSTAL DATA RANGE";

// The curvature warning.
inline constexpr std::string_view warning_rule = "**** WARNING ****";
inline constexpr std::string_view warning_text = "> radius of curvature smaller than minimum allowed by the theory <";

}  // namespace penning_polder::text
