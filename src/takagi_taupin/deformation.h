#pragma once
// Deformation term of an isotropic plate bent cylindrically: the derivative of
// h·u along the diffracted direction, seen by the ray that entered at x = 0.
#include "takagi_taupin/coefficients.h"

namespace takagi_taupin {

// s(z) = qh ∂(h·u)/∂s_h at depth z (-t ≤ z ≤ 0), 1/m. Zero for a flat plate.
double deformation_term(const Setting& setting, const Coefficients& c, double z);

// s(z) is linear in z: its value at the entrance surface and its slope.
struct LinearTerm {
  double at_surface = 0.0;  // 1/m
  double slope = 0.0;       // 1/m²
};
LinearTerm deformation_line(const Setting& setting, const Coefficients& c);

}  // namespace takagi_taupin
