#pragma once
// The exact flat plate: constant coefficients, so the depth equations' answer is the exponential
// of a constant 2×2 matrix, formed here by scaling and squaring, apart from the solver's propagator.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "takagi_taupin/solver.h"

namespace takagi_taupin::testing {

using std::numbers::pi;
using M2 = std::array<cplx, 4>;  // row-major

inline M2 mul(const M2& a, const M2& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

inline M2 exponential(M2 m) {
  double norm = 0;
  for (const cplx& v : m) norm = std::max(norm, std::abs(v));
  int squarings = 0;
  while (norm > 0.01) {
    norm /= 2;
    ++squarings;
  }
  for (cplx& v : m) v = std::ldexp(1.0, -squarings) * v;
  M2 sum{1.0, 0.0, 0.0, 1.0}, term{1.0, 0.0, 0.0, 1.0};
  for (int n = 1; n <= 12; ++n) {
    term = mul(term, m);
    for (cplx& v : term) v /= double(n);
    for (int i = 0; i < 4; ++i) sum[i] += term[i];
  }
  for (int i = 0; i < squarings; ++i) sum = mul(sum, sum);
  return sum;
}

// M of dD/dz = M D for D = (D0, Dh) at Δθ, polarization factor C, written out from the depth
// equations: constant for a flat plate.
inline M2 depth_matrix(const Setting& s, double dtheta, double C) {
  const double theta = s.bragg_angle_rad + dtheta;
  const double k = 2 * pi / s.wavelength_m, h = 2 * pi / s.d_spacing_m;
  const double q0 = 1 / std::sin(s.asymmetry_rad - theta), qh = -1 / std::sin(s.asymmetry_rad + theta);
  const cplx i{0, 1};
  const cplx c0 = k * s.chi_0 * (q0 + qh) / 2.0, ch = k * C * s.chi_h * qh / 2.0, cb = k * C * s.chi_hbar * q0 / 2.0;
  const cplx g0 = k * s.chi_0 * q0 / 2.0;
  const double beta = h * qh * (std::sin(theta) - s.wavelength_m / (2 * s.d_spacing_m));
  return {-i * g0, -i * cb, i * ch, i * (c0 - g0 + beta)};
}

// (D0, Dh) at z = -t of the depth equations with constant coefficients, from (1, 0) at z = 0.
inline Amplitudes closed_form_amplitudes(const Setting& s, double dtheta, bool p) {
  M2 m = depth_matrix(s, dtheta, p ? std::cos(2 * (s.bragg_angle_rad + dtheta)) : 1.0);
  for (cplx& v : m) v *= -s.thickness_m;
  const M2 e = exponential(m);
  return {e[0], e[2]};
}

// R and T from them.
inline Intensities closed_form(const Setting& s, double dtheta, bool p) {
  const Amplitudes a = closed_form_amplitudes(s, dtheta, p);
  const double theta = s.bragg_angle_rad + dtheta;
  return {std::norm(a.Dh) * std::sin(s.asymmetry_rad + theta) / std::sin(s.asymmetry_rad - theta), std::norm(a.D0)};
}

}  // namespace takagi_taupin::testing
