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

// What a stretch of a reflecting crystal gives, without the phase that the traceless propagator
// leaves out (bragg_exit puts it back): `surfaces` holds D0(-t)/D0 at the stretch's top, with the
// mean absorption, and ξ = Dh/D0 there. For the whole crystal, with D0(0) = 1 and Dh(-t) = 0,
// that is D0 at the back surface and Dh at the entrance.
struct BraggAmplitudes {
  Amplitudes surfaces;
  int slabs = 0;  // accepted
  int rejected = 0;
  bool converged = false;
};

// The amplitudes of the whole crystal with their phase.
Amplitudes bragg_exit(const Coefficients& c, LinearTerm s, double thickness_m, const Amplitudes& surfaces);

// The flat crystal (constant coefficients) in closed form: with [[a, b], [c, -a]] the traceless
// depth matrix and μ² = a² + bc, Dh(0) = c sinh(μt)/μ / N and D0(-t) = 1/N, N = cosh μt + a sinh(μt)/μ,
// times the mean absorption, scaled so that they stay within range for any thickness. `s` has no
// slope: a flat crystal, or a bent one whose deformation term is the same at every depth.
BraggAmplitudes bragg_flat(const Coefficients& c, LinearTerm s, double thickness_m);

// A stretch of the depth walked up: `depth` as propagate_within takes it, with s(z) shifted so that
// z = 0 is the stretch's top and thickness_m its length (0: the whole crystal, as given below);
// below the stretch, ξ and D0(-t)/D0 of the crystal under it.
struct BraggProblem {
  DepthProblem depth;
  cplx xi_below{0.0, 0.0};
  cplx transmitted_below{1.0, 0.0};
};

// Each problem walked from the bottom of its stretch to its top in slabs taken whole and in halves,
// four angles side by side (propagator.h): a slab is kept where its halves' error in R and in T fits
// its share of 0.4 of the tolerance. out[i] is to the bit what problems[i] gives alone. A `cancel`
// flag set meanwhile stops the walks; those not yet ended are left not converged.
void bragg_walk_each(std::span<const BraggProblem> problems, double thickness_m, double tolerance, int max_tries,
                     std::span<BraggAmplitudes> out, const std::atomic<bool>* cancel = nullptr);

// Up through a stretch whose traceless propagator P (from its top down to its bottom, as step()
// takes it) is known: from ξ below it, ξ at its top = (ξ P00 − P10) / (P11 − ξ P01), and the
// factor D0 below over D0 at the top, 1 / (P11 − ξ P01) for det P = 1.
struct Up {
  cplx xi, factor;
};
Up up_through(cplx p00, cplx p01, cplx p10, cplx p11, cplx xi_below);

}  // namespace takagi_taupin
