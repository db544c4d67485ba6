#include "takagi_taupin/adaptive_depth.h"

#include <algorithm>
#include <cmath>

namespace takagi_taupin {
namespace {

// The halves' error as a part of their difference from the whole slab: 1/63 for a step of
// order 6 where its error goes as the seventh power of its length. Where the slab turns the
// wavefields through a large angle (|μ| h of several radians, far from the resonance), the
// error is a rapid function of μh and halving the slab can divide it by as little as 4, so
// the part grows with the turn (continuously, lest the slab length flip between the two
// rules), up to a third.
double halves_error_part(double turn) {
  const double beyond = std::max(1.0, turn / 3.0);
  return std::min(1.0 / 3.0, beyond * beyond / 63.0);
}

// The longest slab, in bending lengths 1/√|ds/dz|. Longer slabs leave the range where a
// slab's error is a smooth power of its length: in B1 at 0.7 bending lengths, halving a slab
// divided its error by 0.6 to 190 along the depth (whole and halves can agree by
// coincidence), at 0.36 by 60 to 330. Over the range grid at tolerance 1e-7, the worst value
// was 4.3e-8 off at 0.5, 9.4e-8 at 0.7, and at 1.0 22 values were out.
constexpr double longest_in_bending_lengths = 0.5;

}  // namespace

DepthSolution propagate_within(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance,
                               double first_slab_m, int max_tries) {
  const SlabStepper st = slab_stepper(c, s);
  const double weight = c.geometry.q_0 / std::fabs(c.geometry.q_h);  // γh/γ0
  const auto power = [&](const Amplitudes& a) { return std::norm(a.D0) + weight * std::norm(a.Dh); };
  double budget = 0.4 * tolerance;  // left for the slabs still to come
  const double absorbed = 0.1 * tolerance;
  // The wavefield absorbed least (the Borrmann one at the resonance) decays at the mean
  // rate less |Re √(b c)|: a value crossed at that rate stays an upper estimate.
  const double slowest_decay = std::max(0.0, st.absorption_rate - std::fabs(std::sqrt(st.bc).real()));
  DepthSolution out;
  Amplitudes D{1.0, 0.0};
  const double longest =
      s.slope == 0.0 ? thickness_m : std::min(thickness_m, longest_in_bending_lengths / std::sqrt(std::fabs(s.slope)));
  double depth = 0.0, h = std::min(first_slab_m, longest);
  // The depth below `depth` in which even the least absorbed wavefield falls below `absorbed`.
  const auto reach = [&](const Amplitudes& a) {
    const double p = power(a);
    return slowest_decay > 0.0 && p > absorbed ? std::log(p / absorbed) / (2.0 * slowest_decay) : thickness_m;
  };
  double reached = reach(D);
  for (int tries = 0; depth < thickness_m; ++tries) {
    if (tries >= max_tries || !(h > thickness_m * 1e-12)) return out;
    const double left = thickness_m - depth;
    const bool last = h >= left;
    // Short of two slabs from the exit, two equal ones: a sliver of a last slab would be
    // held to a sliver of the budget, below the rounding of the amplitudes.
    const double slab = last ? left : h * 2.0 > left ? left / 2.0 : h;
    const Amplitudes whole = step(st, D, -depth, -slab);
    const Amplitudes half = step(st, D, -depth, -slab / 2.0);
    const Amplitudes halves = step(st, half, -depth - slab / 2.0, -slab / 2.0);
    const Amplitudes diff{halves.D0 - whole.D0, halves.Dh - whole.Dh};
    const cplx a_mid = cplx(0.0, -0.5) * (st.eta_0 + st.slope * (-depth - slab / 2.0));
    const double turn = std::sqrt(std::sqrt(std::norm(a_mid * a_mid + st.bc))) * slab;  // |μ| h at mid-slab
    const double error = std::sqrt(power(diff)) * halves_error_part(turn);
    // The budget left, shared over the depth left, or over the depth in which even the
    // wavefield absorbed least falls below `absorbed` if that is shorter: a thick plate's
    // exit side gets none of it. Each slab takes at most half of what is left, so the
    // slabs' estimates never add up to more than the budget.
    const double allowed = budget * std::min(0.5, slab / std::min(left, reached));
    // Error ∝ slab⁷ against an allowance ∝ slab: the ratio goes as the sixth power.
    const double ratio = allowed / error;  // +inf for an exact step, NaN for an overflow
    constexpr double most = 3.0, least = 0.25, safety = 0.9;
    constexpr double ratio_for_most = 1372.0;  // (most / safety)⁶, past which no root is needed
    const double grow = !(ratio == ratio)        ? least
                        : ratio >= ratio_for_most ? most
                                                  : std::clamp(safety * std::sqrt(std::cbrt(ratio)), least, most);
    if (!(error <= allowed)) {
      ++out.rejected;
      h = slab * std::min(grow, 0.9);
      continue;
    }
    // The halves are kept, with the slab's mean absorption.
    const double absorption = std::exp(-slab * st.absorption_rate);
    D = {halves.D0 * absorption, halves.Dh * absorption};
    ++out.slabs;
    budget -= error;
    depth = last ? thickness_m : depth + slab;
    h = std::min(slab * grow, longest);
    reached = reach(D);
    if (power(D) < absorbed && depth < thickness_m) {
      const double rest = std::exp(-(thickness_m - depth) * slowest_decay);
      D = {D.D0 * rest, D.Dh * rest};
      depth = thickness_m;
    }
  }
  out.exit = D;
  out.converged = true;
  return out;
}

}  // namespace takagi_taupin
