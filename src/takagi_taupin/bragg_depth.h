#pragma once
// The depth equations of a reflecting crystal (Bragg case: γh < 0), whose boundary conditions
// are split between the two surfaces: D0 = 1 at the entrance z = 0 and Dh = 0 at the back
// z = -t. Inside the total-reflection range the two wavefields grow and decay as exp(±t/Λ), so a
// product of transfer matrices across a thick crystal overflows or loses every digit of Dh(0).
// Here the depth is walked instead from the back to the entrance: each slab's propagator, taken
// upwards, is applied to (1, ξ) as a Möbius map of ξ = Dh/D0, which the growing wavefield carries
// to its own ratio (stable however thick the crystal), and the slab's share of the transmission,
// D0 below over D0 above, is kept as a factor.
#include <atomic>
#include <span>

#include "takagi_taupin/adaptive_depth.h"
#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/propagator.h"

namespace takagi_taupin {

// What a reflecting crystal gives for D0(0) = 1, Dh(-t) = 0: Dh at the entrance surface and D0
// at the back one, with their whole phase.
struct BraggAmplitudes {
  Amplitudes surfaces;  // D0 at z = -t, Dh at z = 0
  int slabs = 0;        // accepted
  int rejected = 0;
  bool converged = false;
};

// The flat crystal (constant coefficients) in closed form: with A the traceless depth matrix and
// μ² = a² + bc, Dh(0) = c tanh(μt)/μ / (1 + a tanh(μt)/μ) and D0(-t) = sech(μt) / (1 + a tanh(μt)/μ)
// times the mean absorption and phase; tanh and sech stay bounded for any thickness.
// `s` has no slope: a flat crystal, or a bent one whose deformation term is the same at every depth.
BraggAmplitudes bragg_flat(const Coefficients& c, LinearTerm s, double thickness_m);

// The bent crystal, each problem walked from its back surface to its entrance in slabs taken
// whole and in halves, four angles side by side (propagator.h): a slab is kept where its halves'
// error in R and in T fits its share of 0.4 of the tolerance. out[i] is to the bit what problems[i]
// gives alone. A `cancel` flag set meanwhile stops the walks; those not yet ended are left not
// converged.
void bragg_walk_each(std::span<const DepthProblem> problems, double thickness_m, double tolerance, int max_tries,
                     std::span<BraggAmplitudes> out, const std::atomic<bool>* cancel = nullptr);

}  // namespace takagi_taupin
