#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "takagi_taupin/lane_arithmetic.h"
#include "takagi_taupin/propagator.h"
#include "takagi_taupin/slab_series.h"

// step() for `lanes` angles at once, written out in real arithmetic on short vectors so that
// the complex products of the lanes run side by side. Each operation is the one that step()
// does on one angle, in the same order and with the same roundings (a complex product as
// (ac - bd, ad + bc), no contraction), and each lane takes the branches that its own values
// ask for: a lane gives to the bit what step() gives for its angle, whatever its neighbours.
// The series are summed over all their terms with the terms beyond a lane's count held at
// zero, which leaves its sum as it was; the closed forms are taken where any lane needs them.
namespace takagi_taupin {
namespace {

using namespace lane_math;

struct CoshSinhcLanes {
  CV cosh, sinhc;
};

// The lanes' term counts as terms_for() gives them (none for a lane that does not take the
// series), and the most of them: the terms past a lane's own count leave its sum as it is.
struct Terms {
  V each;
  std::size_t most;
  bool alike;  // every lane that takes the series takes `most` terms
};
LANE_INLINE Terms terms_of(V n2, M small) {
  // terms_for(), lane by lane: 4, 6, 9 or 12.
  const V zero = splat(0.0);
  const V each = 4.0 + pick(n2 >= 1e-8, splat(2.0), zero) + pick(n2 >= 1e-4, splat(3.0), zero) +
                 pick(n2 >= 1e-2, splat(3.0), zero);
  Terms t{pick(small, each, zero), 0, true};
  double most = 0.0, fewest = 12.0;
  for (int l = 0; l < lanes; ++l) {
    most = std::max(most, t.each[l]);
    if (small[l]) fewest = std::min(fewest, t.each[l]);
  }
  t.most = static_cast<std::size_t>(most);
  t.alike = fewest == most;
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

// cosh √y and sinh √y / √y away from y = 0 from the principal root m = √y, taken from two
// real roots without the scaling of a general complex root (|y|² stays far from overflow),
// with the exponential and the sine and cosine above; std's where their arguments are out of
// their reach. One angle's closed_cosh_sinhc() is its lane 0.
LANE_INLINE CoshSinhcLanes closed_cosh_sinhc(const CV& y, V n2) {
  const V r = root(n2);
  const V mr_right = root((r + y.re) / 2.0), mi_right = y.im / (2.0 * mr_right);
  const V mi_left = copysign(root((r - y.re) / 2.0), y.im), mr_left = y.im / (2.0 * mi_left);
  const M right = y.re >= 0.0;
  const V mr = pick(right, mr_right, mr_left), mi = pick(right, mi_right, mi_left);
  V e = exp_of(mr), si, co;
  sin_cos_of(mi, si, co);
  const M within = (magnitude(mr) <= 700.0) & (magnitude(mi) <= 0x1p19);
  if (any(~within)) {
    for (int l = 0; l < lanes; ++l) {
      if (!(std::fabs(mr[l]) <= 700.0)) e[l] = std::exp(mr[l]);
      if (!(std::fabs(mi[l]) <= 0x1p19)) {
        si[l] = std::sin(mi[l]);
        co[l] = std::cos(mi[l]);
      }
    }
  }
  const V inv = 1.0 / e;
  const V ch = (e + inv) / 2.0, sh = (e - inv) / 2.0;
  const CV sinh_m{sh * co, ch * si};
  return {{ch * co, sh * si}, sinh_m * inverse(CV{mr, mi})};
}

// cosh_sinhc() lane by lane: the series near zero, else the closed form.
LANE_INLINE CoshSinhcLanes cosh_sinhc(const CV& y) {
  const V n2 = norm(y);
  const M small = n2 <= series::cosh_sinhc_series_limit;
  CoshSinhcLanes out{};
  if (any(small)) {
    const Terms terms = terms_of(n2, small);
    out = {horner(series::cosh, y, terms), horner(series::sinhc, y, terms)};
  }
  if (any(~small)) {
    const CoshSinhcLanes closed = closed_cosh_sinhc(y, n2);
    out = {pick(small, out.cosh, closed.cosh), pick(small, out.sinhc, closed.sinhc)};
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

// A slab's step exp(h/2 A) exp(Ω) exp(h/2 A) as its two factors, lane by lane.
struct StepFactors {
  CV E11, E12, E21, E22, W11, W12, W21, W22;
};

LANE_INLINE StepFactors step_factors(const SteppersInLanes& st, const std::array<double, lanes>& z_start,
                                     const std::array<double, lanes>& h_in) {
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
  return {E11, E12, E21, E22, W11, W12, W21, W22};
}

LANE_INLINE AmplitudesInLanes apply_factors(const StepFactors& f, const AmplitudesInLanes& D) {
  const CV D0 = load(D.D0_re.data(), D.D0_im.data()), Dh = load(D.Dh_re.data(), D.Dh_im.data());
  const CV u0 = f.E11 * D0 + f.E12 * Dh, uh = f.E21 * D0 + f.E22 * Dh;
  const CV v0 = f.W11 * u0 + f.W12 * uh, vh = f.W21 * u0 + f.W22 * uh;
  const CV out0 = f.E11 * v0 + f.E12 * vh, outh = f.E21 * v0 + f.E22 * vh;
  AmplitudesInLanes out;
  store(out.D0_re.data(), out0.re);
  store(out.D0_im.data(), out0.im);
  store(out.Dh_re.data(), outh.re);
  store(out.Dh_im.data(), outh.im);
  return out;
}

LANE_INLINE AmplitudesInLanes step_body(const SteppersInLanes& st, const AmplitudesInLanes& D,
                                        const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
  return apply_factors(step_factors(st, z_start, h), D);
}

LANE_INLINE TwoInLanes step_two_body(const SteppersInLanes& st, const TwoInLanes& D,
                                     const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
  const StepFactors f = step_factors(st, z_start, h);
  return {apply_factors(f, D.first), apply_factors(f, D.second)};
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] AmplitudesInLanes step_avx2(const SteppersInLanes& st, const AmplitudesInLanes& D,
                                                    const std::array<double, lanes>& z_start,
                                                    const std::array<double, lanes>& h) {
  return step_body(st, D, z_start, h);
}
[[gnu::target("avx2")]] TwoInLanes step_two_avx2(const SteppersInLanes& st, const TwoInLanes& D,
                                                 const std::array<double, lanes>& z_start,
                                                 const std::array<double, lanes>& h) {
  return step_two_body(st, D, z_start, h);
}
#endif

CoshSinhc closed_plain(cplx y) {
  const CV ys{splat(y.real()), splat(y.imag())};
  const CoshSinhcLanes c = closed_cosh_sinhc(ys, norm(ys));
  return {{c.cosh.re[0], c.cosh.im[0]}, {c.sinhc.re[0], c.sinhc.im[0]}};
}

AmplitudesInLanes step_plain(const SteppersInLanes& st, const AmplitudesInLanes& D,
                             const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
  return step_body(st, D, z_start, h);
}

TwoInLanes step_two_plain(const SteppersInLanes& st, const TwoInLanes& D, const std::array<double, lanes>& z_start,
                          const std::array<double, lanes>& h) {
  return step_two_body(st, D, z_start, h);
}

}  // namespace

CoshSinhc closed_cosh_sinhc(cplx y) { return closed_plain(y); }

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

AmplitudesInLanes step_lanes_baseline(const SteppersInLanes& st, const AmplitudesInLanes& D,
                                      const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
  return step_plain(st, D, z_start, h);
}

AmplitudesInLanes step_lanes(const SteppersInLanes& st, const AmplitudesInLanes& D,
                             const std::array<double, lanes>& z_start, const std::array<double, lanes>& h) {
#if defined(__x86_64__)
  // The same operations in wider registers: the lanes' values do not depend on which.
  if (__builtin_cpu_supports("avx2")) return step_avx2(st, D, z_start, h);
#endif
  return step_plain(st, D, z_start, h);
}

TwoInLanes step_lanes(const SteppersInLanes& st, const TwoInLanes& D, const std::array<double, lanes>& z_start,
                      const std::array<double, lanes>& h) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return step_two_avx2(st, D, z_start, h);
#endif
  return step_two_plain(st, D, z_start, h);
}

}  // namespace takagi_taupin
