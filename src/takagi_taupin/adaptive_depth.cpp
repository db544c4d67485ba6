#include "takagi_taupin/adaptive_depth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "takagi_taupin/lane_arithmetic.h"

namespace takagi_taupin {
namespace {

// The halves' error is taken as a part of their difference from the whole slab: 1/63 for a
// step of order 6 where its error goes as the seventh power of its length. Where the slab turns the
// wavefields through a large angle (|μ| h of several radians, far from the resonance), the
// error is a rapid function of μh and halving the slab can divide it by as little as 4, so
// the part grows with the turn (continuously, lest the slab length flip between the two
// rules), up to a third (take_body).

// The longest slab, in bending lengths 1/√|ds/dz|. Longer slabs leave the range where a
// slab's error is a smooth power of its length: in B1 at 0.7 bending lengths, halving a slab
// divided its error by 0.6 to 190 along the depth (whole and halves can agree by
// coincidence), at 0.36 by 60 to 330. Over the range grid at tolerance 1e-7, the worst value
// was 4.3e-8 off at 0.5, 9.4e-8 at 0.7, and at 1.0 22 values were out.
constexpr double longest_in_bending_lengths = 0.5;

using namespace lane_math;

// Up to `lanes` angles' walks through the depth, one in each lane: the slab each tries next,
// and what follows from the tries, side by side.
struct Walks {
  double absorbed = 0.0, budget_at_start = 0.0;
  int max_tries = 0;
  SteppersInLanes st;
  AmplitudesInLanes D;
  std::array<double, lanes> absorption_rate{}, weight{}, slowest_decay{}, longest{};
  std::array<double, lanes> thickness{}, budget{}, depth{}, h{}, reached{}, slab{};
  std::array<long long, lanes> last{};  // all bits for the slab that reaches the exit
  std::array<int, lanes> tries{};
  std::array<DepthSolution, lanes> out{};
};

// The depth below `depth` in which even the least absorbed wavefield falls below `absorbed`,
// for powers p of the amplitudes.
LANE_INLINE V reach(const Walks& w, V p, V slowest_decay, V thickness) {
  const M decays = (slowest_decay > 0.0) & (p > w.absorbed);
  const V quotient = pick(decays, p / w.absorbed, splat(2.0));
  return pick(decays, log_of(quotient) / (2.0 * slowest_decay), thickness);
}

// reach() of one lane at a walk's start, in scalar arithmetic: the lanes' logarithm, worth it
// for four lanes at once, costs more than libm's for one.
double reach_one(const Walks& w, double p, double slowest_decay, double thickness) {
  if (!(slowest_decay > 0.0 && p > w.absorbed)) return thickness;
  return std::log(p / w.absorbed) / (2.0 * slowest_decay);
}

LANE_INLINE V power(const CV& D0, const CV& Dh, V weight) { return norm(D0) + weight * norm(Dh); }

// eˣ with std's past the reach of exp_of.
LANE_INLINE V exp_anywhere(V x) {
  V e = exp_of(x);
  const M within = magnitude(x) <= 700.0;
  if (any(~within))
    for (int l = 0; l < lanes; ++l)
      if (!within[l]) e[l] = std::exp(x[l]);
  return e;
}

void begin(Walks& w, int l, const DepthProblem& p, double thickness_m) {
  const SlabStepper st = slab_stepper(p.c, p.s);
  w.thickness[l] = p.thickness_m > 0.0 ? p.thickness_m : thickness_m;
  set_lane(w.st, l, st);
  w.absorption_rate[l] = st.absorption_rate;
  w.weight[l] = p.c.geometry.q_0 / std::fabs(p.c.geometry.q_h);  // γh/γ0
  // The wavefield absorbed least (the Borrmann one at the resonance) decays at the mean
  // rate less |Re √(b c)|: a value crossed at that rate stays an upper estimate.
  // |Re √(b c)| = √((|b c| + Re b c) / 2), without a complex root.
  const double modulus = std::sqrt(std::norm(st.bc));
  w.slowest_decay[l] = std::max(0.0, st.absorption_rate - std::sqrt(std::max(0.0, (modulus + st.bc.real()) / 2.0)));
  w.longest[l] = p.s.slope == 0.0
                     ? w.thickness[l]
                     : std::min(w.thickness[l], longest_in_bending_lengths / std::sqrt(std::fabs(p.s.slope)));
  w.budget[l] = w.budget_at_start;
  w.depth[l] = 0.0;
  w.h[l] = std::min(p.first_slab_m, w.longest[l]);
  const Amplitudes& D = p.entrance;
  w.D.D0_re[l] = D.D0.real(), w.D.D0_im[l] = D.D0.imag(), w.D.Dh_re[l] = D.Dh.real(), w.D.Dh_im[l] = D.Dh.imag();
  const double entering = std::norm(D.D0) + w.weight[l] * std::norm(D.Dh);
  w.reached[l] = reach_one(w, entering, w.slowest_decay[l], w.thickness[l]);
  w.tries[l] = 0;
  w.out[l] = DepthSolution{};
}

// Sets lane l's slab to try next; false once its walk has reached the exit or given up.
bool next(Walks& w, int l) {
  if (!(w.depth[l] < w.thickness[l])) {
    w.out[l].exit = {{w.D.D0_re[l], w.D.D0_im[l]}, {w.D.Dh_re[l], w.D.Dh_im[l]}};
    w.out[l].converged = true;
    return false;
  }
  if (w.tries[l] >= w.max_tries || !(w.h[l] > w.thickness[l] * 1e-12)) return false;
  const double left = w.thickness[l] - w.depth[l];
  const bool last = w.h[l] >= left;
  // Short of two slabs from the exit, two equal ones: a sliver of a last slab would be
  // held to a sliver of the budget, below the rounding of the amplitudes.
  w.slab[l] = last ? left : w.h[l] * 2.0 > left ? left / 2.0 : w.h[l];
  w.last[l] = last ? -1 : 0;
  return true;
}

// The slabs of the busy lanes taken whole and as two halves: the halves kept, or the slab
// shortened.
LANE_INLINE void take_body(Walks& w, const AmplitudesInLanes& whole, const AmplitudesInLanes& halves,
                           const std::array<long long, lanes>& busy_lanes) {
  M busy;
  std::memcpy(&busy, busy_lanes.data(), sizeof busy);
  const V thickness = load(w.thickness.data());
  const V depth = load(w.depth.data()), slab = load(w.slab.data()), budget = load(w.budget.data());
  const V reached = load(w.reached.data()), weight = load(w.weight.data()), slope = load(w.st.slope.data());
  const V left = thickness - depth;
  const CV whole0 = load(whole.D0_re.data(), whole.D0_im.data()), wholeh = load(whole.Dh_re.data(), whole.Dh_im.data());
  const CV halves0 = load(halves.D0_re.data(), halves.D0_im.data());
  const CV halvesh = load(halves.Dh_re.data(), halves.Dh_im.data());
  const CV eta_0 = load(w.st.eta_re.data(), w.st.eta_im.data()), bc = load(w.st.bc_re.data(), w.st.bc_im.data());
  const CV a_mid = CV{splat(0.0), splat(-0.5)} * plus_real(eta_0, slope * (-depth - slab / 2.0));
  const V turn = root(root(norm(a_mid * a_mid + bc))) * slab;  // |μ| h at mid-slab
  // halves_error_part(), lane by lane.
  const V third_turn = turn / 3.0;
  const V beyond = pick(1.0 < third_turn, third_turn, splat(1.0));
  const V part_of_turn = beyond * beyond / 63.0;
  const V part = pick(part_of_turn < 1.0 / 3.0, part_of_turn, splat(1.0 / 3.0));
  const V error = root(power(halves0 - whole0, halvesh - wholeh, weight)) * part;
  // The budget left, shared over the depth left, or over the depth in which even the
  // wavefield absorbed least falls below `absorbed` if that is shorter: a thick plate's
  // exit side gets none of it. Each slab takes at most half of what is left, so the
  // slabs' estimates never add up to more than the budget.
  const V over = pick(reached < left, reached, left);
  const V share = slab / over;
  const V allowed = budget * pick(share < 0.5, share, splat(0.5));
  // Error ∝ slab⁷ against an allowance ∝ slab: the slab grows by the sixth root of the ratio,
  // held between `least` and `most`.
  const V ratio = allowed / error;  // +inf for an exact step, NaN for an overflow
  constexpr double most = 3.0, least = 0.25, safety = 0.9;
  const V bounded = pick(ratio < 1e-4, splat(1e-4), pick(ratio > 1372.0, splat(1372.0), ratio));
  const V root6 = safety * exp_of(log_of(pick(ratio == ratio, bounded, splat(1.0))) / 6.0);
  const V clamped = pick(root6 < least, splat(least), pick(most < root6, splat(most), root6));
  const V grow = pick(ratio == ratio, clamped, splat(least));
  const M accept = busy & (error <= allowed), reject = busy & ~accept;
  const V h = load(w.h.data()), longest = load(w.longest.data());
  const V shortened = slab * pick(0.9 < grow, splat(0.9), grow);
  // The halves are kept, with the slab's mean absorption.
  const V absorption = exp_anywhere(-slab * load(w.absorption_rate.data()));
  CV D0 = halves0 * absorption, Dh = halvesh * absorption;
  M last;
  std::memcpy(&last, w.last.data(), sizeof last);
  V new_depth = pick(last, thickness, depth + slab);
  const V grown = slab * grow;
  const V new_h = pick(longest < grown, longest, grown);
  const V slowest = load(w.slowest_decay.data());
  const V p = power(D0, Dh, weight);
  const V new_reached = reach(w, p, slowest, thickness);
  // Once R + T is below `absorbed`, the rest of the plate crossed at the slowest decay.
  const M faded = (p < w.absorbed) & (new_depth < thickness);
  if (any(accept & faded)) {
    const V rest = exp_anywhere(-(thickness - new_depth) * slowest);
    D0 = pick(faded, D0 * rest, D0);
    Dh = pick(faded, Dh * rest, Dh);
    new_depth = pick(faded, thickness, new_depth);
  }
  const CV old0 = load(w.D.D0_re.data(), w.D.D0_im.data()), oldh = load(w.D.Dh_re.data(), w.D.Dh_im.data());
  D0 = pick(accept, D0, old0);
  Dh = pick(accept, Dh, oldh);
  store(w.D.D0_re.data(), D0.re), store(w.D.D0_im.data(), D0.im);
  store(w.D.Dh_re.data(), Dh.re), store(w.D.Dh_im.data(), Dh.im);
  store(w.budget.data(), pick(accept, budget - error, budget));
  store(w.depth.data(), pick(accept, new_depth, depth));
  store(w.h.data(), pick(accept, new_h, pick(reject, shortened, h)));
  store(w.reached.data(), pick(accept, new_reached, reached));
  for (int l = 0; l < lanes; ++l) {
    if (!busy[l]) continue;
    ++w.tries[l];
    if (accept[l]) ++w.out[l].slabs;
    else ++w.out[l].rejected;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void take_avx2(Walks& w, const AmplitudesInLanes& whole, const AmplitudesInLanes& halves,
                                       const std::array<long long, lanes>& busy) {
  take_body(w, whole, halves, busy);
}
#endif
void take_plain(Walks& w, const AmplitudesInLanes& whole, const AmplitudesInLanes& halves,
                const std::array<long long, lanes>& busy) {
  take_body(w, whole, halves, busy);
}
void take(Walks& w, const AmplitudesInLanes& whole, const AmplitudesInLanes& halves,
          const std::array<long long, lanes>& busy) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return take_avx2(w, whole, halves, busy);
#endif
  take_plain(w, whole, halves, busy);
}

}  // namespace

DepthSolution propagate_within(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance,
                               double first_slab_m, int max_tries) {
  // One lane of the walks side by side, so that one angle gives what it gives beside others.
  const DepthProblem p{c, s, first_slab_m, {1.0, 0.0}, 0.0};
  DepthSolution out;
  propagate_within_each(std::span(&p, 1), thickness_m, tolerance, max_tries, std::span(&out, 1));
  return out;
}

void propagate_within_each(std::span<const DepthProblem> problems, double thickness_m, double tolerance, int max_tries,
                           std::span<DepthSolution> out, const std::atomic<bool>* cancel) {
  Walks w;
  w.budget_at_start = 0.4 * tolerance;  // left for the slabs still to come
  w.absorbed = 0.1 * tolerance;
  w.max_tries = max_tries;
  // Each lane walks one angle; a lane whose walk ends takes the next angle not yet begun.
  std::array<std::size_t, lanes> index{};
  std::array<long long, lanes> busy{};
  std::size_t begun = 0;
  const auto start = [&](int l) {
    begin(w, l, problems[begun], thickness_m);
    index[l] = begun++;
    busy[l] = -1;
  };
  for (int l = 0; l < lanes && begun < problems.size(); ++l) start(l);
  std::array<double, lanes> z{}, h{}, z_half{}, h_half{};
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    int any_busy = -1;
    for (int l = 0; l < lanes; ++l) {
      while (busy[l] && !next(w, l)) {
        out[index[l]] = w.out[l];
        busy[l] = 0;
        if (begun < problems.size()) start(l);
      }
      if (busy[l]) any_busy = l;
    }
    if (any_busy < 0) return;
    for (int l = 0; l < lanes; ++l) {
      // An idle lane repeats a busy one, so that it only ever holds finite values.
      const int from = busy[l] ? l : any_busy;
      if (from != l) {
        w.st.b_re[l] = w.st.b_re[from], w.st.b_im[l] = w.st.b_im[from];
        w.st.cc_re[l] = w.st.cc_re[from], w.st.cc_im[l] = w.st.cc_im[from];
        w.st.bc_re[l] = w.st.bc_re[from], w.st.bc_im[l] = w.st.bc_im[from];
        w.st.e1_re[l] = w.st.e1_re[from], w.st.e1_im[l] = w.st.e1_im[from];
        w.st.eta_re[l] = w.st.eta_re[from], w.st.eta_im[l] = w.st.eta_im[from];
        w.st.slope[l] = w.st.slope[from];
        w.D.D0_re[l] = w.D.D0_re[from], w.D.D0_im[l] = w.D.D0_im[from];
        w.D.Dh_re[l] = w.D.Dh_re[from], w.D.Dh_im[l] = w.D.Dh_im[from];
        w.depth[l] = w.depth[from], w.slab[l] = w.slab[from], w.thickness[l] = w.thickness[from];
      }
      z[l] = -w.depth[l];
      h[l] = -w.slab[l];
      z_half[l] = -w.depth[l] - w.slab[l] / 2.0;
      h_half[l] = -w.slab[l] / 2.0;
    }
    const AmplitudesInLanes whole = step_lanes(w.st, w.D, z, h);
    const AmplitudesInLanes half = step_lanes(w.st, w.D, z, h_half);
    const AmplitudesInLanes halves = step_lanes(w.st, half, z_half, h_half);
    take(w, whole, halves, busy);
  }
}

}  // namespace takagi_taupin
