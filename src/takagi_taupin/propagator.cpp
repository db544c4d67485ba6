#include "takagi_taupin/propagator.h"

#include <array>
#include <cmath>

#include "takagi_taupin/slab_series.h"

namespace takagi_taupin {
namespace {

constexpr cplx I{0.0, 1.0};

cplx horner(const std::array<double, 12>& a, cplx y, std::size_t terms) {
  cplx sum = a[terms - 1];
  for (std::size_t n = terms - 1; n-- > 0;) sum = sum * y + a[n];
  return sum;
}

// Σ a[n] pⁿ from the powers p⁰ … p^(terms-1): five series of one slab share the powers,
// and a real coefficient times a power costs half a complex product.
cplx sum_of(const std::array<double, 12>& a, const std::array<cplx, 12>& powers, std::size_t terms) {
  double re = 0.0, im = 0.0;
  for (std::size_t n = terms; n-- > 0;) {
    re += a[n] * powers[n].real();
    im += a[n] * powers[n].imag();
  }
  return {re, im};
}

// 1/z without the scaling of a general complex division: |z| stays far from the range limits.
cplx inverse(cplx z) { return std::conj(z) / std::norm(z); }

// The integrals from cosh x and sinh x / x.
SlabIntegrals closed_integrals(cplx x2, cplx ch, cplx sc) {
  const cplx inv_x2 = inverse(x2);
  const cplx inv_x4 = inv_x2 * inv_x2;
  const cplx d = ch - sc;
  const cplx first = d * inv_x2 / 4.0;
  const cplx product = d * (x2 * sc - ch);
  const cplx second = inv_x2 / 48.0 + product * inv_x4 / 16.0;
  // x times the moments P, M1, M3 of the frame; all even in x.
  const cplx xP = -(1.0 / 12.0 + product * inv_x2 / 4.0) / 2.0;
  const cplx xM1 = d / 2.0;
  const cplx xM3 = (ch - 3.0 * sc) / 8.0 + 3.0 * d * inv_x2 / 4.0;
  const cplx third = -(xP - xM3 + xM1 / 4.0) * inv_x4 / 4.0;
  return {first, second, third};
}

SlabIntegrals integrals_from_half(cplx x2, const CoshSinhc& half) {
  const double n2 = std::norm(x2);
  if (n2 <= 1.0) {
    const std::size_t terms = series::terms_for(n2);
    return {horner(series::first, x2, terms), horner(series::second, x2, terms), horner(series::third, x2, terms)};
  }
  // cosh x = 2 cosh²(x/2) - 1, sinh x / x = sinh(x/2)/(x/2) cosh(x/2).
  return closed_integrals(x2, 2.0 * half.cosh * half.cosh - 1.0, half.sinhc * half.cosh);
}

}  // namespace

CoshSinhc cosh_sinhc(cplx y) {
  const double n2 = std::norm(y);
  if (n2 <= series::cosh_sinhc_series_limit) {
    const std::size_t terms = series::terms_for(n2);
    return {horner(series::cosh, y, terms), horner(series::sinhc, y, terms)};
  }
  return closed_cosh_sinhc(y);
}

SlabIntegrals slab_integrals(cplx x2) {
  const CoshSinhc half = cosh_sinhc(x2 / 4.0);
  return integrals_from_half(x2, half);
}

SlabStepper slab_stepper(const Coefficients& c, LinearTerm s) {
  SlabStepper st;
  st.absorption_rate = std::real(I * (c.c_0 - 2.0 * c.g_0) / 2.0);
  st.b = -I * c.c_b;
  st.cc = I * c.c_h;
  st.bc = st.b * st.cc;
  st.e1 = -I * s.slope / 2.0;
  st.eta_0 = c.c_0 + c.beta + s.at_surface;
  st.slope = s.slope;
  return st;
}

Amplitudes step(const SlabStepper& st, Amplitudes D, double z_start, double h) {
  const double zm = z_start + h / 2.0;
  const cplx a = -I * (st.eta_0 + st.slope * zm) / 2.0;
  const cplx mu2 = a * a + st.bc;
  // exp(h/2 A) = cosh(μh/2) + sinh(μh/2)/(μh/2) · h/2 A.
  const cplx x2 = mu2 * (h * h);
  const double n2 = std::norm(x2);
  CoshSinhc half;
  SlabIntegrals in;
  if (n2 <= 1.0) {
    // Every series of the slab in powers of x² at once.
    const std::size_t terms = series::terms_for(n2);
    std::array<cplx, 12> powers;
    powers[0] = 1.0;
    for (std::size_t n = 1; n < terms; ++n) powers[n] = powers[n - 1] * x2;
    half = {sum_of(series::cosh_in_x2, powers, terms), sum_of(series::sinhc_in_x2, powers, terms)};
    if (st.slope != 0.0)
      in = {sum_of(series::first, powers, terms), sum_of(series::second, powers, terms),
            sum_of(series::third, powers, terms)};
  } else {
    half = cosh_sinhc(x2 / 4.0);
    if (st.slope != 0.0) in = integrals_from_half(x2, half);
  }
  const cplx ha = half.sinhc * (h / 2.0);
  const cplx E11 = half.cosh + ha * a, E22 = half.cosh - ha * a, E12 = ha * st.b, E21 = ha * st.cc;
  // Ω in the frame of A(zm); vanishes for a flat plate.
  cplx O11 = 0.0, O12 = 0.0, O21 = 0.0;
  if (st.slope != 0.0) {
    const double h3 = h * h * h, h5 = h3 * h * h, h7 = h5 * h * h;
    const cplx e1_sq = st.e1 * st.e1;
    const cplx J = h3 * in.first, G12 = h5 * in.second, G23 = h7 * in.third;
    const cplx shared = 2.0 * G12 * e1_sq - 4.0 * G23 * e1_sq * a * a;
    O11 = 4.0 * G23 * e1_sq * a * st.bc;
    O12 = st.b * (2.0 * J * st.e1 + shared);
    O21 = st.cc * (-2.0 * J * st.e1 + shared);
  }
  const CoshSinhc w = cosh_sinhc(O11 * O11 + O12 * O21);
  const cplx W11 = w.cosh + w.sinhc * O11, W22 = w.cosh - w.sinhc * O11, W12 = w.sinhc * O12, W21 = w.sinhc * O21;
  const cplx u0 = E11 * D.D0 + E12 * D.Dh, uh = E21 * D.D0 + E22 * D.Dh;
  const cplx v0 = W11 * u0 + W12 * uh, vh = W21 * u0 + W22 * uh;
  return {E11 * v0 + E12 * vh, E21 * v0 + E22 * vh};
}

Amplitudes propagate(const Coefficients& c, LinearTerm s, double thickness_m, int slabs) {
  const double h = -thickness_m / slabs;
  const SlabStepper st = slab_stepper(c, s);
  const double absorption = std::exp(h * st.absorption_rate);
  Amplitudes D{1.0, 0.0};
  for (int n = 0; n < slabs; ++n) {
    D = step(st, D, n * h, h);
    D = {D.D0 * absorption, D.Dh * absorption};
  }
  return D;
}

}  // namespace takagi_taupin
