#pragma once
// Elastic compliance of a crystal plate (Voigt 6×6, order xx yy zz yz xz xy) and the
// rotation from the crystal's cube axes into the plate's frame: x along the entrance
// surface in the diffraction plane, y the meridional bending axis, z the surface normal.
//
// For a reflection (h k l), a bending axis [u v w] perpendicular to it and the
// asymmetry angle α, with ĥ and ŷ the unit vectors along them in cube axes and ê = ĥ × ŷ:
//   x̂ = sin α ĥ + cos α ê,   ŷ,   ẑ = −cos α ĥ + sin α ê
// so α = 90° puts the reflection along x (Si 111 about [1 −1 0]: x ∥ [1 1 1], z ∥ [1 1 −2]).
#include <array>
#include <string>

namespace takagi_taupin {

using Compliance = std::array<std::array<double, 6>, 6>;
using Axes = std::array<std::array<double, 3>, 3>;  // rows: the lab's x̂, ŷ, ẑ in cube-axis components
using Indices = std::array<int, 3>;
using Direction = std::array<double, 3>;  // a crystal direction in cube axes, any length

// A cubic crystal from its stiffness constants (any unit; the compliance has its inverse).
Compliance cubic_compliance(double C11, double C12, double C44);
// An isotropic body of Young modulus 1 and Poisson ratio ν.
Compliance isotropic_compliance(double poisson_ratio);

// Empty for a compliance that an elastic body can have: finite, symmetric and positive
// definite; otherwise the reason.
std::string compliance_error(const Compliance& S);

// Empty when (h k l) and [u v w] give a frame: both non-zero, [u v w] finite and
// h u + k v + l w = 0 (exactly for whole components; for real ones, as turned by
// rotated_about_reflection, to 1e-9 of |h| |u|: rounding, not a tilt); otherwise the reason.
std::string orientation_error(const Indices& reflection, const Direction& bending_axis);
// The frame above; the orientation must pass orientation_error.
Axes lab_axes(const Indices& reflection, const Direction& bending_axis, double asymmetry_rad);

// [u v w] turned by `angle_rad` about (h k l), right-handed: u cos a + (ĥ × u) sin a, so a
// quarter turn takes it to ĥ × u (ê above). Its length is kept; [u v w] must be
// perpendicular to (h k l), and an angle of 0 gives it back unchanged.
Direction rotated_about_reflection(const Indices& reflection, const Direction& bending_axis, double angle_rad);

// S' with s'_ijkl = Σ Q_ip Q_jq Q_kr Q_ls s_pqrs: Q maps cube-axis components to lab ones.
Compliance rotated(const Compliance& S, const Axes& Q);

// Young's modulus along the lab x (1/S11) and the ratio of the contraction along y to the
// stretch along x (−S12/S11): the free plate's anticlastic ratio.
double young_modulus_x(const Compliance& lab);
double poisson_ratio_xy(const Compliance& lab);

}  // namespace takagi_taupin
