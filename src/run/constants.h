#pragma once
// Physical and numerical constants of the run, exactly as the model writes them.

namespace run {

inline constexpr double pi = 3.141592653589793;
inline constexpr double two_pi = 6.283185307179586;
inline constexpr double degrees_per_radian = 57.29577951308232;
// hc in eV·Å: the single-precision value nearest 12398.54, widened.
inline constexpr double hc = 12398.5400390625;
// Two values of the classical electron radius, each kept for its own formula.
inline constexpr double electron_radius_cm = 2.81793807e-13;  // cell volume
inline constexpr double electron_radius_m = 2.817940289458e-15;  // susceptibility scale

}  // namespace run
