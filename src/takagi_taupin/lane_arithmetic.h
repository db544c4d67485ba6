#pragma once
// Arithmetic on short vectors of doubles, one value per lane, for the steps and the error
// control of several angles side by side: real and complex operations written out as one
// angle's std::complex code does them ((ac - bd, ad + bc), no contraction), masks, and an
// exponential, a logarithm, a sine and a cosine of a few units in the last place, the same
// in every lane and on every machine.
#include <array>
#include <cmath>
#include <cstring>

#include "takagi_taupin/propagator.h"

#if defined(__GNUC__)
// Vectors cross no function boundary (every helper is inlined): no ABI to keep.
// Clang, which defines __GNUC__ as well, takes the same pragma.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace takagi_taupin::lane_math {

using V = double __attribute__((vector_size(lanes * sizeof(double))));
using M = decltype(V{} < V{});  // lane masks: all bits or none

struct CV {
  V re, im;
};
#define LANE_INLINE [[gnu::always_inline]] inline

LANE_INLINE V splat(double x) { return V{} + x; }
LANE_INLINE V pick(M mask, V yes, V no) { return (V)(((M)yes & mask) | ((M)no & ~mask)); }
LANE_INLINE CV pick(M mask, const CV& yes, const CV& no) {
  return {pick(mask, yes.re, no.re), pick(mask, yes.im, no.im)};
}
LANE_INLINE bool any(M mask) {
  long long bits = 0;
  for (int l = 0; l < lanes; ++l) bits |= mask[l];
  return bits != 0;
}

LANE_INLINE CV operator+(const CV& a, const CV& b) { return {a.re + b.re, a.im + b.im}; }
LANE_INLINE CV operator-(const CV& a, const CV& b) { return {a.re - b.re, a.im - b.im}; }
LANE_INLINE CV operator-(const CV& a) { return {-a.re, -a.im}; }
LANE_INLINE CV operator*(const CV& a, const CV& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
LANE_INLINE CV operator*(const CV& a, V d) { return {a.re * d, a.im * d}; }
LANE_INLINE CV operator*(V d, const CV& a) { return {a.re * d, a.im * d}; }
LANE_INLINE CV operator/(const CV& a, double d) { return {a.re / d, a.im / d}; }
LANE_INLINE CV plus_real(const CV& a, V d) { return {a.re + d, a.im}; }
LANE_INLINE V norm(const CV& a) { return a.re * a.re + a.im * a.im; }
LANE_INLINE CV inverse(const CV& z) {
  const V n = norm(z);
  return {z.re / n, -z.im / n};
}

// √x lane by lane, correctly rounded as std::sqrt (the files that include this one set no errno).
LANE_INLINE V root(V x) {
  V r;
  for (int l = 0; l < lanes; ++l) r[l] = std::sqrt(x[l]);
  return r;
}
constexpr long long sign_bit = static_cast<long long>(1ULL << 63);
LANE_INLINE V magnitude(V x) { return (V)((M)x & ~sign_bit); }
LANE_INLINE V copysign(V x, V sign) { return (V)(((M)x & ~sign_bit) | ((M)sign & sign_bit)); }

LANE_INLINE V load(const double* x) {
  V v;
  std::memcpy(&v, x, sizeof v);
  return v;
}
LANE_INLINE CV load(const double* re, const double* im) { return {load(re), load(im)}; }
LANE_INLINE void store(double* x, V v) { std::memcpy(x, &v, sizeof v); }

// 1/n! for the Taylor series below.
constexpr std::array<double, 18> inverse_factorial = [] {
  std::array<double, 18> a{};
  double f = 1.0;
  for (int n = 0; n < 18; ++n) {
    if (n > 1) f *= n;
    a[n] = 1.0 / f;
  }
  return a;
}();

// Round to the nearest integer, and the integer's low bits: adding 1.5·2⁵² leaves the
// integer in the low bits of the sum, for |x| < 2⁵¹.
constexpr double round_shift = 0x1.8p52;
LANE_INLINE V nearest(V x) { return (x + round_shift) - round_shift; }
LANE_INLINE M low_bits(V x) { return (M)(x + round_shift); }

// eˣ for |x| ≤ 700: x = k ln 2 + r with ln 2 in two parts (the first with trailing zero
// bits, so that k times it is exact), |r| ≤ ln 2 / 2, whose Taylor series to r¹³ leaves
// out less than 1e-17 (summed in pairs and quadruples, a shorter chain of products than
// Horner's); then 2ᵏ from its exponent bits.
LANE_INLINE V exp_of(V x) {
  constexpr double inv_ln2 = 1.44269504088896338700e+00, ln2_hi = 6.93147180369123816490e-01,
                   ln2_lo = 1.90821492927058770002e-10;
  const auto& c = inverse_factorial;
  const V k = nearest(x * inv_ln2);
  const V r = (x - k * ln2_hi) - k * ln2_lo;
  const V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const V p01 = c[0] + c[1] * r, p23 = c[2] + c[3] * r, p45 = c[4] + c[5] * r, p67 = c[6] + c[7] * r;
  const V p89 = c[8] + c[9] * r, p1011 = c[10] + c[11] * r, p1213 = c[12] + c[13] * r;
  const V p0_3 = p01 + r2 * p23, p4_7 = p45 + r2 * p67, p8_11 = p89 + r2 * p1011;
  const V p = (p0_3 + r4 * p4_7) + r8 * (p8_11 + r4 * p1213);
  const M bits = (low_bits(x * inv_ln2) - (M)splat(round_shift) + 1023) << 52;
  return p * (V)bits;
}

// sin x and cos x for |x| ≤ 2¹⁹: x = k π/2 + r with π/2 in two parts (the first of 33 bits,
// so that k times it is exact for |k| < 2²⁰), |r| ≤ π/4, the Taylor series to r¹⁷ and r¹⁶,
// which leave out less than 1e-17; the quadrant from the low bits of k.
LANE_INLINE void sin_cos_of(V x, V& sine, V& cosine) {
  constexpr double two_over_pi = 6.36619772367581382433e-01, pio2_hi = 1.57079632673412561417e+00,
                   pio2_lo = 6.07710050650619224932e-11;
  const V k = nearest(x * two_over_pi);
  const V r = (x - k * pio2_hi) - k * pio2_lo;
  const V z = r * r;
  V sp = splat(inverse_factorial[17]);
  for (int n = 15; n >= 3; n -= 2) sp = sp * z + ((n / 2) % 2 ? -inverse_factorial[n] : inverse_factorial[n]);
  const V s = r + r * z * sp;
  V cp = splat(inverse_factorial[16]);
  for (int n = 14; n >= 4; n -= 2) cp = cp * z + ((n / 2) % 2 ? -inverse_factorial[n] : inverse_factorial[n]);
  const V c = (1.0 - z / 2.0) + z * z * cp;
  const M q = low_bits(x * two_over_pi) - (M)splat(round_shift);
  const M odd = (q & 1) != 0, sin_negative = (q & 2) != 0, cos_negative = ((q + 1) & 2) != 0;
  const V sin_r = pick(odd, c, s), cos_r = pick(odd, s, c);
  sine = pick(sin_negative, -sin_r, sin_r);
  cosine = pick(cos_negative, -cos_r, cos_r);
}

// ln x for finite x > 0: x = 2ᵉ m with √½ ≤ m < √2, ln m = 2 atanh((m - 1)/(m + 1)),
// whose series to s²¹ leaves out less than 1e-17; std's for any other x.
LANE_INLINE V log_of(V x) {
  constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
  const M bits = (M)x;
  // The exponent of x/√2 rounded down, and m = x / 2ᵉ from the bits.
  const M shifted = bits - (M)splat(0x1.6a09e667f3bcdp-1) + (M)splat(1.0);
  const M e = (shifted >> 52) - 1023;
  const V m = (V)(bits - (e << 52));
  const V s = (m - 1.0) / (m + 1.0), z = s * s;
  constexpr std::array<double, 11> inverse_odd = [] {
    std::array<double, 11> a{};
    for (int k = 0; k < 11; ++k) a[k] = 1.0 / (2 * k + 1);
    return a;
  }();
  V p = splat(inverse_odd[10]);
  for (int k = 9; k >= 0; --k) p = p * z + inverse_odd[k];
  const V k = __builtin_convertvector(e, V);
  V out = (k * ln2_hi + 2.0 * s * p) + k * ln2_lo;
  const M fine = (x > 0x1p-1022) & (x < 0x1p1023);
  if (any(~fine))
    for (int l = 0; l < lanes; ++l)
      if (!fine[l]) out[l] = std::log(x[l]);
  return out;
}

}  // namespace takagi_taupin::lane_math
