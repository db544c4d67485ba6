#pragma once
// Physical constants of the model, exactly as it writes them.

namespace penning_polder {

// hc in eV·Å: the single-precision value nearest 12398.54, widened.
inline constexpr double hc = 12398.5400390625;
// Two values of the classical electron radius, each kept for its own formula.
inline constexpr double electron_radius_cm = 2.81793807e-13;     // cell volume
inline constexpr double electron_radius_m = 2.817940289458e-15;  // susceptibility scale

}  // namespace penning_polder
