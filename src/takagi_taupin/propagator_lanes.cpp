#include <algorithm>
#include <array>
#include <cmath>

#include "takagi_taupin/propagator.h"
#include "takagi_taupin/slab_series.h"

// step() for `lanes` angles at once, written out in real arithmetic on short vectors so that
// the complex products of the lanes run side by side. Each operation is the one that step()
// does on one angle, in the same order and with the same roundings (a complex product as
// (ac - bd, ad + bc), no contraction), and each lane takes the branches that its own values
// ask for: a lane gives to the bit what step() gives for its angle, whatever its neighbours.
// The series are summed over all their terms with the terms beyond a lane's count held at
// zero, which leaves its sum as it was; the closed forms are taken where any lane needs
// them, with the exponential and the sine and cosine called lane by lane.
#if defined(__GNUC__) && !defined(__clang__)
// Vectors cross no function boundary here (every helper is inlined): no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace takagi_taupin {
namespace {

using V = double __attribute__((vector_size(lanes * sizeof(double))));
using M = decltype(V{} < V{});  // lane masks: all bits or none

struct CV {
  V re, im;
};
struct CoshSinhcLanes {
  CV cosh, sinhc;
};

#define LANE_INLINE [[gnu::always_inline]] inline

LANE_INLINE V splat(double x) { return V{} + x; }
LANE_INLINE V pick(M mask, V yes, V no) { return (V)(((M)yes & mask) | ((M)no & ~mask)); }
LANE_INLINE CV pick(M mask, const CV& yes, const CV& no) { return {pick(mask, yes.re, no.re), pick(mask, yes.im, no.im)}; }
LANE_INLINE bool any(M mask) {
  for (int l = 0; l < lanes; ++l)
    if (mask[l]) return true;
  return false;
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

LANE_INLINE CV load(const double* re, const double* im) {
  CV z;
  for (int l = 0; l < lanes; ++l) {
    z.re[l] = re[l];
    z.im[l] = im[l];
  }
  return z;
}
LANE_INLINE V load(const double* x) {
  V v;
  for (int l = 0; l < lanes; ++l) v[l] = x[l];
  return v;
}

// The lanes' term counts as terms_for() gives them (none for a lane that does not take the
// series), and the most of them: the terms past a lane's own count leave its sum as it is.
struct Terms {
  V each;
  std::size_t most;
  bool alike;  // every lane that takes the series takes `most` terms
};
LANE_INLINE Terms terms_of(V n2, M small) {
  Terms t{splat(0.0), 0, true};
  std::size_t fewest = 12;
  for (int l = 0; l < lanes; ++l) {
    if (!small[l]) continue;
    const std::size_t k = series::terms_for(n2[l]);
    t.each[l] = static_cast<double>(k);
    t.most = std::max(t.most, k);
    fewest = std::min(fewest, k);
  }
  t.alike = fewest == t.most;
  return t;
}

// The powers x⁰ … x^(most-1), each set to zero in the lanes whose count it passes: a
// coefficient times zero adds nothing to a sum.
LANE_INLINE std::array<CV, 12> powers_of(const CV& x, const Terms& terms) {
  std::array<CV, 12> p;
  CV power{splat(1.0), splat(0.0)};
  const CV zero{splat(0.0), splat(0.0)};
  for (std::size_t n = 0; n < terms.most; ++n) {
    if (n > 0) power = power * x;
    p[n] = pick(splat(static_cast<double>(n)) < terms.each, power, zero);
  }
  return p;
}

// Σ a[n] pⁿ as sum_of() adds it, from powers_of().
LANE_INLINE CV sum_of(const std::array<double, 12>& a, const std::array<CV, 12>& powers, const Terms& terms) {
  V re = splat(0.0), im = splat(0.0);
  for (std::size_t n = terms.most; n-- > 0;) {
    re = re + a[n] * powers[n].re;
    im = im + a[n] * powers[n].im;
  }
  return {re, im};
}

// horner() with each lane's own count of terms.
LANE_INLINE CV horner(const std::array<double, 12>& a, const CV& y, const Terms& terms) {
  if (terms.alike) {
    CV sum{splat(a[terms.most - 1]), splat(0.0)};
    for (std::size_t n = terms.most - 1; n-- > 0;) sum = plus_real(sum * y, splat(a[n]));
    return sum;
  }
  CV sum{splat(0.0), splat(0.0)};
  for (std::size_t n = terms.most; n-- > 0;) {
    const V nn = splat(static_cast<double>(n));
    const M top = nn == terms.each - 1.0, below = nn < terms.each - 1.0;
    const CV next = plus_real(sum * y, splat(a[n]));
    sum = pick(top, CV{splat(a[n]), splat(0.0)}, pick(below, next, sum));
  }
  return sum;
}

// cosh_sinhc() lane by lane: the series where |y| ≤ 1, else the closed form of one angle.
LANE_INLINE CoshSinhcLanes cosh_sinhc(const CV& y) {
  const V n2 = norm(y);
  const M small = n2 <= 1.0;
  CoshSinhcLanes out{};
  if (any(small)) {
    const Terms terms = terms_of(n2, small);
    out = {horner(series::cosh, y, terms), horner(series::sinhc, y, terms)};
  }
  for (int l = 0; l < lanes; ++l) {
    if (small[l]) continue;
    const CoshSinhc one = takagi_taupin::cosh_sinhc(cplx(y.re[l], y.im[l]));
    out.cosh.re[l] = one.cosh.real();
    out.cosh.im[l] = one.cosh.imag();
    out.sinhc.re[l] = one.sinhc.real();
    out.sinhc.im[l] = one.sinhc.imag();
  }
  return out;
}

struct IntegralsLanes {
  CV first, second, third;
};

// closed_integrals() of propagator.cpp.
LANE_INLINE IntegralsLanes closed_integrals(const CV& x2, const CV& ch, const CV& sc) {
  const CV inv_x2 = inverse(x2);
  const CV inv_x4 = inv_x2 * inv_x2;
  const CV d = ch - sc;
  const CV first = d * inv_x2 / 4.0;
  const CV product = d * (x2 * sc - ch);
  const CV second = inv_x2 / 48.0 + product * inv_x4 / 16.0;
  const CV xP = -plus_real(product * inv_x2 / 4.0, splat(1.0 / 12.0)) / 2.0;
  const CV xM1 = d / 2.0;
  const CV xM3 = (ch - splat(3.0) * sc) / 8.0 + splat(3.0) * d * inv_x2 / 4.0;
  const CV third = -(xP - xM3 + xM1 / 4.0) * inv_x4 / 4.0;
  return {first, second, third};
}

LANE_INLINE AmplitudesInLanes step_body(const SteppersInLanes& st, const AmplitudesInLanes& D,
                                        const std::array<double, lanes>& z_start, const std::array<double, lanes>& h_in) {
  const CV minus_I{splat(-0.0), splat(-1.0)};
  const V h = load(h_in.data()), slope = load(st.slope.data());
  const CV b = load(st.b_re.data(), st.b_im.data()), cc = load(st.cc_re.data(), st.cc_im.data());
  const CV bc = load(st.bc_re.data(), st.bc_im.data()), e1 = load(st.e1_re.data(), st.e1_im.data());
  const CV eta_0 = load(st.eta_re.data(), st.eta_im.data());
  const V zm = load(z_start.data()) + h / 2.0;
  const CV a = minus_I * plus_real(eta_0, slope * zm) / 2.0;
  const CV mu2 = a * a + bc;
  const CV x2 = mu2 * (h * h);
  const V n2 = norm(x2);
  const M small = n2 <= 1.0, bent = slope != 0.0;
  const bool any_bent = any(bent);
  CoshSinhcLanes half{};
  IntegralsLanes in{};
  if (any(small)) {
    const Terms terms = terms_of(n2, small);
    const std::array<CV, 12> powers = powers_of(x2, terms);
    half = {sum_of(series::cosh_in_x2, powers, terms), sum_of(series::sinhc_in_x2, powers, terms)};
    if (any_bent)
      in = {sum_of(series::first, powers, terms), sum_of(series::second, powers, terms),
            sum_of(series::third, powers, terms)};
  }
  if (any(~small)) {
    const CoshSinhcLanes q = cosh_sinhc(x2 / 4.0);
    half = {pick(small, half.cosh, q.cosh), pick(small, half.sinhc, q.sinhc)};
    if (any_bent) {
      const IntegralsLanes c =
          closed_integrals(x2, plus_real(splat(2.0) * q.cosh * q.cosh, splat(-1.0)), q.sinhc * q.cosh);
      in = {pick(small, in.first, c.first), pick(small, in.second, c.second), pick(small, in.third, c.third)};
    }
  }
  const CV ha = half.sinhc * (h / 2.0);
  const CV E11 = half.cosh + ha * a, E22 = half.cosh - ha * a, E12 = ha * b, E21 = ha * cc;
  const CV zero{splat(0.0), splat(0.0)};
  CV O11 = zero, O12 = zero, O21 = zero;
  if (any_bent) {
    const V h3 = h * h * h, h5 = h3 * h * h, h7 = h5 * h * h;
    const CV e1_sq = e1 * e1;
    const CV J = h3 * in.first, G12 = h5 * in.second, G23 = h7 * in.third;
    const CV shared = splat(2.0) * G12 * e1_sq - splat(4.0) * G23 * e1_sq * a * a;
    O11 = pick(bent, splat(4.0) * G23 * e1_sq * a * bc, zero);
    O12 = pick(bent, b * (splat(2.0) * J * e1 + shared), zero);
    O21 = pick(bent, cc * (splat(-2.0) * J * e1 + shared), zero);
  }
  const CoshSinhcLanes w = cosh_sinhc(O11 * O11 + O12 * O21);
  const CV W11 = w.cosh + w.sinhc * O11, W22 = w.cosh - w.sinhc * O11, W12 = w.sinhc * O12, W21 = w.sinhc * O21;
  const CV D0 = load(D.D0_re.data(), D.D0_im.data()), Dh = load(D.Dh_re.data(), D.Dh_im.data());
  const CV u0 = E11 * D0 + E12 * Dh, uh = E21 * D0 + E22 * Dh;
  const CV v0 = W11 * u0 + W12 * uh, vh = W21 * u0 + W22 * uh;
  const CV out0 = E11 * v0 + E12 * vh, outh = E21 * v0 + E22 * vh;
  AmplitudesInLanes out;
  for (int l = 0; l < lanes; ++l) {
    out.D0_re[l] = out0.re[l];
    out.D0_im[l] = out0.im[l];
    out.Dh_re[l] = outh.re[l];
    out.Dh_im[l] = outh.im[l];
  }
  return out;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] AmplitudesInLanes step_avx2(const SteppersInLanes& st, const AmplitudesInLanes& D,
                                                    const std::array<double, lanes>& z_start,
                                                    const std::array<double, lanes>& h) {
  return step_body(st, D, z_start, h);
}
#endif

AmplitudesInLanes step_plain(const SteppersInLanes& st, const AmplitudesInLanes& D,
                             const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
  return step_body(st, D, z_start, h);
}

}  // namespace

void set_lane(SteppersInLanes& lanes_, int lane, const SlabStepper& st) {
  lanes_.b_re[lane] = st.b.real();
  lanes_.b_im[lane] = st.b.imag();
  lanes_.cc_re[lane] = st.cc.real();
  lanes_.cc_im[lane] = st.cc.imag();
  lanes_.bc_re[lane] = st.bc.real();
  lanes_.bc_im[lane] = st.bc.imag();
  lanes_.e1_re[lane] = st.e1.real();
  lanes_.e1_im[lane] = st.e1.imag();
  lanes_.eta_re[lane] = st.eta_0.real();
  lanes_.eta_im[lane] = st.eta_0.imag();
  lanes_.slope[lane] = st.slope;
}

AmplitudesInLanes step_lanes(const SteppersInLanes& st, const AmplitudesInLanes& D,
                             const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
#if defined(__x86_64__)
  // The same operations in wider registers: the lanes' values do not depend on which.
  if (__builtin_cpu_supports("avx2")) return step_avx2(st, D, z_start, h);
#endif
  return step_plain(st, D, z_start, h);
}

}  // namespace takagi_taupin
