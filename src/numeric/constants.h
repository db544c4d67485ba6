#pragma once
// The circle constants every computation shares, as the doubles nearest their
// written values.

namespace numeric {

inline constexpr double pi = 3.141592653589793;
inline constexpr double two_pi = 6.283185307179586;
inline constexpr double degrees_per_radian = 57.29577951308232;

}  // namespace numeric
