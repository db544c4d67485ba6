#include "takagi_taupin/adaptive_depth.h"

#include <algorithm>
#include <cmath>

namespace takagi_taupin {
namespace {

// The halves' error as a part of their difference from the whole slab: 1/63 for a step of
// order 6 in its asymptotic range, taken as 1/31 for a margin.
constexpr double halves_error_part = 1.0 / 31.0;

// The longest slab, in bending lengths 1/√|ds/dz|. Longer slabs leave the range where a
// slab's error is a smooth power of its length: in B1 at 0.7 bending lengths, halving a slab
// divided its error by 0.6 to 190 along the depth (whole and halves can agree by
// coincidence), at 0.36 by 60 to 330. Over the range grid, tolerance 1e-7, 0.7 let points
// out of their tolerance and 0.5 did not.
constexpr double longest_in_bending_lengths = 0.5;

}  // namespace

DepthSolution propagate_within(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance,
                               double first_slab_m, int max_tries) {
  const SlabStepper st = slab_stepper(c, s);
  const double weight = c.geometry.q_0 / std::fabs(c.geometry.q_h);  // γh/γ0
  const auto power = [&](const Amplitudes& a) { return std::norm(a.D0) + weight * std::norm(a.Dh); };
  const double budget_per_m = 0.4 * tolerance / thickness_m;
  const double absorbed = 0.1 * tolerance;
  // The wavefield absorbed least (the Borrmann one at the resonance) decays at the mean
  // rate less |Re √(b c)|: a value crossed at that rate stays an upper estimate.
  const double slowest_decay = std::max(0.0, st.absorption_rate - std::fabs(std::sqrt(st.bc).real()));
  DepthSolution out;
  Amplitudes D{1.0, 0.0};
  const double longest =
      s.slope == 0.0 ? thickness_m : std::min(thickness_m, longest_in_bending_lengths / std::sqrt(std::fabs(s.slope)));
  double depth = 0.0, h = std::min(first_slab_m, longest);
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
    const double error = std::sqrt(power(diff)) * halves_error_part;
    const double allowed = budget_per_m * slab;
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
    out.error += error;
    depth = last ? thickness_m : depth + slab;
    h = std::min(slab * grow, longest);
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
