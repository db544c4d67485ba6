/*
 * Finds how far bending shifts the Bragg condition at each depth. The plate's elasticity and
 * holding select one of four routes to a shear and a normal coefficient, constant over the plate.
 * These join the curvature terms in a displacement gradient, which is projected on the diffracted
 * beam and is linear in depth. A flat plate returns early, before anything divides by its radius.
 */
#include "takagi_taupin/deformation.h"

#include <cmath>

namespace takagi_taupin {
namespace {

DepthGradient isotropic(const Setting& s) {
  const double R1 = s.radius_m;
  const double nu = s.poisson_ratio;
  // 1/R2: the anticlastic radius -R1/ν, or none.
  const double inverse_R2 = s.anticlastic == Anticlastic::free ? -nu / R1 : 0.0;
  // Free bending reduces this to ν/R1, suppressed bending to ν/(1 − ν)/R1: with ν = 0.25, 0.25/R1
  // against 0.333/R1.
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

DepthGradient held_to_toroid(const Compliance& S, double inverse_R1, double inverse_R2) {
  const double S11 = S[0][0], S22 = S[1][1], S12 = S[0][1], S16 = S[0][5], S26 = S[1][5], S66 = S[5][5];
  const double A = S66 * (S11 + S22 + 2.0 * S12) - (S16 + S26) * (S16 + S26);
  const double B = 2.0 * (S26 * (S12 + S11) - S16 * (S12 + S22));
  const double C = S66 * (S22 - S11) + S16 * S16 - S26 * S26;
  const double D = 2.0 * (S26 * (S12 - S11) + S16 * (S12 - S22));
  const double sum = inverse_R2 + inverse_R1, difference = inverse_R2 - inverse_R1;
  const double psi = 0.5 * std::atan2(D * sum - B * difference, A * difference - C * sum);
  const double c = std::cos(psi), s = std::sin(psi);
  const Compliance R = rotated(S, Axes{{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}});
  const double n = 2.0 * (R[0][0] * R[1][1] - R[0][1] * R[0][1]);
  const double cos_2psi = std::cos(2.0 * psi);
  // The same inversion as in two_torques, in axes turned by ψ: the curvatures there are (sum ∓
  // difference cos 2ψ)/2, and n carries that factor 2.
  const double mu_x = ((R[0][1] - R[1][1]) * sum + (R[0][1] + R[1][1]) * difference * cos_2psi) / n;
  const double mu_y = ((R[0][1] - R[0][0]) * sum - (R[0][1] + R[0][0]) * difference * cos_2psi) / n;
  // The shear is turned back to the lab x axis, mixing the xz and yz strains; the normal strain
  // along z is unchanged by a turn about z.
  return {(R[0][4] * mu_x + R[1][4] * mu_y) * c - (R[0][3] * mu_x + R[1][3] * mu_y) * s,
          R[0][2] * mu_x + R[1][2] * mu_y};
}

double term(const Setting& s, const DepthGradient& gradient, const Coefficients& c, double z) {
  const double R1 = s.radius_m;
  const ScanGeometry& g = c.geometry;
  const double x = -z / std::tan(g.incidence);  // on the incident ray through the origin
  const double from_mid_plane = z + s.thickness_m / 2.0;
  const double dux_dx = -from_mid_plane / R1;
  const double dux_dz = -x / R1 + gradient.shear * from_mid_plane;
  const double duz_dx = x / R1;
  const double duz_dz = gradient.normal * from_mid_plane;
  const double sin_phi = std::sin(g.diffraction_vector), cos_phi = std::cos(g.diffraction_vector);
  const double cos_ah = std::cos(g.exit), sin_ah = std::sin(g.exit);
  const double along_sh = c.h * (sin_phi * cos_ah * dux_dx + sin_phi * sin_ah * dux_dz + cos_phi * cos_ah * duz_dx +
                                 cos_phi * sin_ah * duz_dz);
  // q_h equals 1/sin(exit), which converts the derivative per length along the diffracted beam
  // into one per depth.
  return g.q_h * along_sh;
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
  return term(s, depth_gradient(s), c, z);
}

LinearTerm deformation_line(const Setting& s, const Coefficients& c) {
  if (s.radius_m == 0.0) return {0.0, 0.0};
  const DepthGradient gradient = depth_gradient(s);
  const double at_surface = term(s, gradient, c, 0.0);
  // Two depths fix the line: 500 1/m at the surface and 300 1/m at the exit of a 1 mm plate give a
  // slope of 2·10⁵ 1/m². The thickness must be nonzero.
  const double at_exit = term(s, gradient, c, -s.thickness_m);
  return {at_surface, (at_surface - at_exit) / s.thickness_m};
}

}  // namespace takagi_taupin
