#pragma once
// Deformation term of a bent plate: the derivative of h·u along the diffracted
// direction, seen by the ray that entered at x = 0.
#include "takagi_taupin/coefficients.h"

namespace takagi_taupin {

// The plate's displacement gradient on the ray's plane y = 0, with z' = z + t/2 the
// distance from the mid-plane and R1 the meridional radius:
//   ∂ux/∂x = −z'/R1    ∂ux/∂z = −x/R1 + shear z'
//   ∂uz/∂x =  x/R1     ∂uz/∂z = normal z'
// Isotropic (no elasticity): shear 0 and normal ν/(1 − ν)(1/R1 + 1/R2), R2 = −R1/ν when the
// anticlastic bending is free, infinite when suppressed. Anisotropic, S the lab compliance:
//   free, no sagittal radius: the torque about y alone, shear −S15/(S11 R1), normal −S13/(S11 R1);
//   free, both radii: the two torques m1, m2 that give them, shear S15 m1 + S25 m2,
//     normal S13 m1 + S23 m2;
//   held to the toroid R1, R2: the in-plane stresses z'(a1, a2, a3) that give ε_xx = −z'/R1,
//     ε_yy = −z'/R2, γ_xy = 0; shear S15 a1 + S25 a2 + S56 a3, normal S13 a1 + S23 a2 + S36 a3.
struct DepthGradient {
  double shear = 0.0;   // 1/m²
  double normal = 0.0;  // 1/m²
};
// Zero for a flat plate (radius 0).
DepthGradient depth_gradient(const Setting& setting);

// s(z) = qh ∂(h·u)/∂s_h at depth z (-t ≤ z ≤ 0), 1/m. Zero for a flat plate.
double deformation_term(const Setting& setting, const Coefficients& c, double z);
// s at the entrance and at the exit surface, each to the bit what deformation_term gives,
// from one set of the angle's sines and cosines.
struct SurfaceTerms {
  double entrance = 0.0, exit = 0.0;  // 1/m
};
SurfaceTerms deformation_at_surfaces(const Setting& setting, const Coefficients& c);

// s(z) is linear in z: its value at the entrance surface and its slope.
struct LinearTerm {
  double at_surface = 0.0;  // 1/m
  double slope = 0.0;       // 1/m²
};
LinearTerm deformation_line(const Setting& setting, const Coefficients& c);

}  // namespace takagi_taupin
