#pragma once
// The amplitudes through the plate's depth in slabs whose lengths follow each slab's own
// error estimate, so that the exit intensities hold a stated absolute tolerance.
//
// Each slab is taken once whole and once as two halves; their difference estimates the
// halves' error (the step being of order 6, about 1/63 of it), as long as
// the slab is short against the bending length (adaptive_depth.cpp). The intensities are
// R + T = |D0|² + |Dh|² γh/γ0 in that weighted norm, and the exact propagation never
// increases it (absorption only takes power away), so an error made in one slab is not
// amplified by the slabs after it: the sum of the slabs' estimates bounds the error at the
// exit, and that sum is held to 0.4 of the tolerance (R and T move by at most about twice
// the amplitudes' error), shared over the depth that the wavefields reach. Once R + T has fallen below a tenth of the tolerance, the
// rest of the plate can only lower both further: the remaining depth is crossed at the decay
// rate of the wavefield absorbed least, an estimate from above that stays below the bound.
#include <algorithm>
#include <atomic>
#include <span>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/propagator.h"

namespace takagi_taupin {

// The part of the halves' difference from the whole slab taken as the halves' error, for a
// slab that turns the wavefields through `turn` = |μ| h radians (adaptive_depth.cpp).
inline double halves_error_part(double turn) {
  const double beyond = std::max(1.0, turn / 3.0);
  return std::min(beyond * beyond / 63.0, 1.0 / 3.0);
}

struct DepthSolution {
  Amplitudes exit;
  int slabs = 0;     // accepted
  int rejected = 0;  // taken and thrown away as too coarse
  bool converged = false;
};

// From z = 0 to z = -thickness_m, the first slab tried `first_slab_m` long; at most
// `max_tries` slabs tried in all, else not converged.
DepthSolution propagate_within(const Coefficients& c, LinearTerm s, double thickness_m, double tolerance,
                               double first_slab_m, int max_tries);

// One angle's depth problem, as propagate_within takes it.
struct DepthProblem {
  Coefficients c;
  LinearTerm s;
  double first_slab_m = 0.0;
  Amplitudes entrance{1.0, 0.0};  // at the depth where the walk starts
  double thickness_m = 0.0;       // the depth walked; 0: the thickness propagate_within_each is given
};

// propagate_within for each problem, angles stepped side by side in lanes (propagator.h):
// out[i] is to the bit what propagate_within gives for problems[i]. A `cancel` flag set
// meanwhile stops the walks; those not yet ended are left not converged.
void propagate_within_each(std::span<const DepthProblem> problems, double thickness_m, double tolerance, int max_tries,
                           std::span<DepthSolution> out, const std::atomic<bool>* cancel = nullptr);

}  // namespace takagi_taupin
