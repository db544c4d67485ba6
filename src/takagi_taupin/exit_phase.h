#pragma once
// The common phase of both amplitudes that the propagator leaves out.
//
// The propagator carries the traceless part of the depth matrix and applies the real part
// of its trace (the mean absorption) slab by slab; the imaginary part of the trace, a phase
// shared by D0 and Dh, changes no intensity. An amplitude's phase needs it: over the depth
// it is ∫₀^−t ½ Re(c0 − 2 g0 + β + s(z)) dz, exact for the linear s(z).
#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/propagator.h"

namespace takagi_taupin {

// The phase (rad) the exit amplitudes of a plate `thickness_m` thick lack.
double left_out_phase(const Coefficients& c, LinearTerm s, double thickness_m);

// The exit amplitudes with that phase put back: the solution of the depth equations for
// D0 = 1, Dh = 0 at the entrance surface.
Amplitudes with_left_out_phase(const Coefficients& c, LinearTerm s, double thickness_m, const Amplitudes& exit);

}  // namespace takagi_taupin
