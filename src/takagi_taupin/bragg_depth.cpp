#include "takagi_taupin/bragg_depth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "takagi_taupin/exit_phase.h"

namespace takagi_taupin {
namespace {

// As the walks from the entrance (adaptive_depth.cpp): the longest slab in bending lengths.
constexpr double longest_in_bending_lengths = 0.5;

// One angle's walk from the back surface up, in a lane of its own.
struct Walk {
  double thickness = 0.0, weight = 0.0, longest = 0.0, rate = 0.0;
  double z = 0.0;        // where the walk stands, -thickness … 0
  double h = 0.0;        // the slab it tries next
  double slab = 0.0;     // the slab being tried
  double budget = 0.0;   // of the error, for the slabs still to come
  cplx xi{0.0, 0.0};     // Dh/D0 at z, of the crystal below z
  cplx below{1.0, 0.0};  // D0(-t)/D0(z) with the mean absorption, without the phase
  int tries = 0;
  BraggAmplitudes out{};
};

}  // namespace

Amplitudes bragg_exit(const Coefficients& c, LinearTerm s, double thickness_m, const Amplitudes& surfaces) {
  // D0 at the back takes the phase; Dh at the entrance is a ratio to D0(0) = 1 and needs none.
  return {with_left_out_phase(c, s, thickness_m, {surfaces.D0, 0.0}).D0, surfaces.Dh};
}

Up up_through(cplx p00, cplx p01, cplx p10, cplx p11, cplx xi_below) {
  const cplx factor = 1.0 / (p11 - xi_below * p01);
  return {(xi_below * p00 - p10) * factor, factor};
}

BraggAmplitudes bragg_flat(const Coefficients& c, LinearTerm s, double thickness_m) {
  const SlabStepper st = slab_stepper(c, s);
  const cplx a = cplx(0.0, -0.5) * st.eta_0;
  const cplx mu2 = a * a + st.bc;
  const double t = thickness_m;
  const cplx x2 = mu2 * (t * t);
  // With x = μt, Dh(0) = c t sinhc x / N and D0(-t) = (mean absorption) / N, N = cosh x + a t sinhc x.
  // Beyond the series all three are scaled by 2 e^-x, Re x ≥ 0, so that they stay within range
  // for any thickness; the mean absorption of a crystal with |γh| > γ0 is a gain, which only the
  // decay of e^-x keeps within range too.
  const double absorption_exponent = -t * st.absorption_rate;
  cplx cosh, sinhc, absorbed;
  if (std::norm(x2) <= 1.0) {
    const CoshSinhc cs = cosh_sinhc(x2);
    cosh = cs.cosh, sinhc = cs.sinhc;
    absorbed = std::exp(absorption_exponent);
  } else {
    const cplx x = std::sqrt(x2);
    const cplx e2 = std::exp(-2.0 * x);
    cosh = 1.0 + e2, sinhc = (1.0 - e2) / x;
    absorbed = 2.0 * std::exp(absorption_exponent - x);
  }
  const cplx denominator = cosh + a * t * sinhc;
  const Amplitudes a_out{absorbed / denominator, st.cc * t * sinhc / denominator};
  const bool finite = std::isfinite(std::norm(a_out.D0) + std::norm(a_out.Dh));
  return {a_out, 1, 0, finite};
}

void bragg_walk_each(std::span<const BraggProblem> problems, double thickness_m, double tolerance, int max_tries,
                     std::span<BraggAmplitudes> out, const std::atomic<bool>* cancel) {
  std::array<Walk, lanes> w{};
  std::array<std::size_t, lanes> index{};
  std::array<bool, lanes> busy{};
  SteppersInLanes st;
  std::size_t begun = 0;
  const auto start = [&](int l) {
    const DepthProblem& p = problems[begun].depth;
    const SlabStepper one = slab_stepper(p.c, p.s);
    set_lane(st, l, one);
    Walk& k = w[l];
    k = Walk{};
    k.thickness = p.thickness_m > 0.0 ? p.thickness_m : thickness_m;
    k.weight = p.c.geometry.q_0 / std::fabs(p.c.geometry.q_h);  // |γh|/γ0
    k.rate = one.absorption_rate;
    k.longest = p.s.slope == 0.0 ? k.thickness
                                 : std::min(k.thickness, longest_in_bending_lengths / std::sqrt(std::fabs(p.s.slope)));
    k.z = -k.thickness;
    k.h = std::min(p.first_slab_m, k.longest);
    k.xi = problems[begun].xi_below;
    k.below = problems[begun].transmitted_below;
    k.budget = 0.4 * tolerance;
    index[l] = begun++;
    busy[l] = true;
  };
  // Sets lane l's next slab; false once its walk has reached the entrance or given up.
  const auto next = [&](int l) {
    Walk& k = w[l];
    if (!(k.z < 0.0)) {
      k.out.surfaces = {k.below, k.xi};
      k.out.converged = std::isfinite(std::norm(k.below) + std::norm(k.xi));
      return false;
    }
    if (k.tries >= max_tries || !(k.h > k.thickness * 1e-12)) return false;
    const double left = -k.z;
    // Short of two slabs from the entrance, two equal ones (as the walks from the entrance).
    k.slab = k.h >= left ? left : k.h * 2.0 > left ? left / 2.0 : k.h;
    return true;
  };
  for (int l = 0; l < lanes && begun < problems.size(); ++l) start(l);
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    int any_busy = -1;
    for (int l = 0; l < lanes; ++l) {
      while (busy[l] && !next(l)) {
        out[index[l]] = w[l].out;
        busy[l] = false;
        if (begun < problems.size()) start(l);
      }
      if (busy[l]) any_busy = l;
    }
    if (any_busy < 0) return;
    AmplitudesInLanes D;
    std::array<double, lanes> z{}, h{}, z_half{}, h_half{};
    for (int l = 0; l < lanes; ++l) {
      // An idle lane repeats a busy one, so that it only ever holds finite values.
      const int from = busy[l] ? l : any_busy;
      if (from != l) {
        st.b_re[l] = st.b_re[from], st.b_im[l] = st.b_im[from];
        st.cc_re[l] = st.cc_re[from], st.cc_im[l] = st.cc_im[from];
        st.bc_re[l] = st.bc_re[from], st.bc_im[l] = st.bc_im[from];
        st.e1_re[l] = st.e1_re[from], st.e1_im[l] = st.e1_im[from];
        st.eta_re[l] = st.eta_re[from], st.eta_im[l] = st.eta_im[from];
        st.slope[l] = st.slope[from];
      }
      const Walk& k = w[from];
      D.D0_re[l] = 1.0, D.D0_im[l] = 0.0, D.Dh_re[l] = k.xi.real(), D.Dh_im[l] = k.xi.imag();
      z[l] = k.z;
      h[l] = k.slab;
      h_half[l] = k.slab / 2.0;
      z_half[l] = k.z + h_half[l];
    }
    // Upwards (h > 0): the symmetric slab step taken backwards is the inverse of the step down.
    const AmplitudesInLanes whole = step_lanes(st, D, z, h);
    const AmplitudesInLanes halves = step_lanes(st, step_lanes(st, D, z, h_half), z_half, h_half);
    for (int l = 0; l < lanes; ++l) {
      if (!busy[l]) continue;
      Walk& k = w[l];
      ++k.tries;
      const cplx whole0{whole.D0_re[l], whole.D0_im[l]}, wholeh{whole.Dh_re[l], whole.Dh_im[l]};
      const cplx halves0{halves.D0_re[l], halves.D0_im[l]}, halvesh{halves.Dh_re[l], halves.Dh_im[l]};
      // The slab's factors: ξ above it, and D0 below over D0 above.
      const cplx xi_whole = wholeh / whole0, xi_halves = halvesh / halves0;
      const cplx f_whole = 1.0 / whole0, f_halves = 1.0 / halves0;
      const double mean_absorption = std::exp(-k.slab * k.rate);
      const cplx below = k.below * f_halves * mean_absorption;
      // The transmission of the crystal below the slab's top: what the walk carries T by.
      const double t_below = std::min(1.0, std::norm(below));
      const double d_xi = std::abs(xi_halves - xi_whole);
      const double error_r = 2.0 * std::sqrt(k.weight) * d_xi + k.weight * d_xi * d_xi;
      const double error_t = 2.0 * std::abs(f_halves - f_whole) / std::abs(f_halves) * t_below;
      const double zm = k.z + k.slab / 2.0;
      const cplx a_mid = cplx(0.0, -0.5) * (cplx(st.eta_re[l], st.eta_im[l]) + st.slope[l] * zm);
      const double turn = std::sqrt(std::abs(a_mid * a_mid + cplx(st.bc_re[l], st.bc_im[l]))) * k.slab;
      const double error = std::max(error_r, error_t) * halves_error_part(turn);
      const double left = -k.z;
      const double allowed = k.budget * std::min(0.5, k.slab / left);
      // Error ∝ slab⁷ against an allowance ∝ slab: the slab grows by the sixth root of the ratio.
      const double ratio = allowed / error;  // +inf for an exact step, NaN for an overflow
      constexpr double most = 3.0, least = 0.25, safety = 0.9;
      const double grow = ratio == ratio
                              ? std::clamp(safety * std::pow(std::clamp(ratio, 1e-4, 1372.0), 1.0 / 6.0), least, most)
                              : least;
      if (error <= allowed && std::isfinite(std::norm(xi_halves)) && std::isfinite(std::norm(below))) {
        k.xi = xi_halves;
        k.below = below;
        k.budget -= error;
        k.z = k.slab >= left ? 0.0 : k.z + k.slab;
        k.h = std::min(k.longest, k.slab * grow);
        ++k.out.slabs;
      } else {
        k.h = k.slab * std::min(0.9, grow);
        ++k.out.rejected;
      }
    }
  }
}

}  // namespace takagi_taupin
