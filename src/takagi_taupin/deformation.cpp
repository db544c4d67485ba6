#include "takagi_taupin/deformation.h"

#include <array>
#include <cmath>

namespace takagi_taupin {
namespace {

DepthGradient isotropic(const Setting& s) {
  const double R1 = s.radius_m;
  const double nu = s.poisson_ratio;
  // 1/R2: the anticlastic radius -R1/ν, or none.
  const double inverse_R2 = s.holding == Holding::free ? -nu / R1 : 0.0;
  return {0.0, nu / (1.0 - nu) * (1.0 / R1 + inverse_R2)};
}

DepthGradient torque_about_y(const Compliance& S, double R1) {
  return {-(S[0][4] / S[0][0]) / R1, -(S[0][2] / S[0][0]) / R1};
}

DepthGradient two_torques(const Compliance& S, double inverse_R1, double inverse_R2) {
  // 1/R1 = −S11 m1 − S12 m2,  1/R2 = −S12 m1 − S22 m2.
  const double det = S[0][0] * S[1][1] - S[0][1] * S[0][1];
  // The two curvature equations above solved by Cramer's rule; they need det ≠ 0.
  const double m1 = (-S[1][1] * inverse_R1 + S[0][1] * inverse_R2) / det;
  const double m2 = (S[0][1] * inverse_R1 - S[0][0] * inverse_R2) / det;
  return {S[0][4] * m1 + S[1][4] * m2, S[0][2] * m1 + S[1][2] * m2};
}

// The form fixes the in-plane strains (ε_xx = −z'/R1, ε_yy = −z'/R2, γ_xy = 0) of a plate in plane
// stress; the in-plane stresses z'(a1, a2, a3) follow from the 3×3 in-plane compliance, solved
// directly rather than through the stress's principal axes, which leave a rotation's sense to get wrong.
DepthGradient held_to_toroid(const Compliance& S, double inverse_R1, double inverse_R2) {
  using Matrix3 = std::array<std::array<double, 3>, 3>;
  const auto det = [](const Matrix3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const Matrix3 in_plane = {{{S[0][0], S[0][1], S[0][5]}, {S[0][1], S[1][1], S[1][5]}, {S[0][5], S[1][5], S[5][5]}}};
  const std::array<double, 3> strain = {-inverse_R1, -inverse_R2, 0.0};
  std::array<double, 3> a{};
  for (int k = 0; k < 3; ++k) {  // Cramer's rule
    Matrix3 replaced = in_plane;
    for (int i = 0; i < 3; ++i) replaced[i][k] = strain[i];
    a[k] = det(replaced) / det(in_plane);
  }
  return {S[0][4] * a[0] + S[1][4] * a[1] + S[4][5] * a[2], S[0][2] * a[0] + S[1][2] * a[1] + S[2][5] * a[2]};
}

// What the term takes of the angle, once for any depth: its trigonometry.
struct TermAngles {
  double tan_incidence, sin_phi, cos_phi, cos_ah, sin_ah;
};
TermAngles term_angles(const ScanGeometry& g) {
  return {std::tan(g.incidence), std::sin(g.diffraction_vector), std::cos(g.diffraction_vector), std::cos(g.exit),
          std::sin(g.exit)};
}

double term(const Setting& s, const DepthGradient& gradient, const Coefficients& c, const TermAngles& a, double z) {
  const double R1 = s.radius_m;
  const double x = -z / a.tan_incidence;  // on the incident ray through the origin
  const double from_mid_plane = z + s.thickness_m / 2.0;
  const double dux_dx = -from_mid_plane / R1;
  const double dux_dz = -x / R1 + gradient.shear * from_mid_plane;
  const double duz_dx = x / R1;
  const double duz_dz = gradient.normal * from_mid_plane;
  const double along_sh = c.h * (a.sin_phi * a.cos_ah * dux_dx + a.sin_phi * a.sin_ah * dux_dz +
                                 a.cos_phi * a.cos_ah * duz_dx + a.cos_phi * a.sin_ah * duz_dz);
  return c.geometry.q_h * along_sh;
}

}  // namespace

DepthGradient depth_gradient(const Setting& s) {
  if (s.radius_m == 0.0) return {};
  if (!s.elasticity) return isotropic(s);
  const Elasticity& e = *s.elasticity;
  const double inverse_R1 = 1.0 / s.radius_m;
  const double inverse_R2 = e.sagittal_radius_m == 0.0 ? 0.0 : 1.0 / e.sagittal_radius_m;
  // Tested before the zero sagittal radius, because a held plate with radius 0 is kept at zero
  // sagittal curvature, while a free one takes whatever curvature the single torque gives it.
  if (e.holding == Holding::held) return held_to_toroid(e.lab_compliance, inverse_R1, inverse_R2);
  if (e.sagittal_radius_m == 0.0) return torque_about_y(e.lab_compliance, s.radius_m);
  return two_torques(e.lab_compliance, inverse_R1, inverse_R2);
}

double deformation_term(const Setting& s, const Coefficients& c, double z) {
  if (s.radius_m == 0.0) return 0.0;
  return term(s, depth_gradient(s), c, term_angles(c.geometry), z);
}

SurfaceTerms deformation_at_surfaces(const Setting& s, const Coefficients& c) {
  if (s.radius_m == 0.0) return {0.0, 0.0};
  const DepthGradient gradient = depth_gradient(s);
  const TermAngles angles = term_angles(c.geometry);
  return {term(s, gradient, c, angles, 0.0), term(s, gradient, c, angles, -s.thickness_m)};
}

LinearTerm deformation_line(const Setting& s, const Coefficients& c) {
  if (s.radius_m == 0.0) return {0.0, 0.0};
  const SurfaceTerms at = deformation_at_surfaces(s, c);
  return {at.entrance, (at.entrance - at.exit) / s.thickness_m};
}

}  // namespace takagi_taupin
