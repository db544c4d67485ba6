#pragma once
// One propagator for the amplitudes (D0, Dh) through the depth of the plate.
//
// d/dz (D0, Dh) = M(z) (D0, Dh) with M = [[-i g0, -i gb], [i ch, i (c0 - g0 + β + s(z))]].
// The trace of M only scales both amplitudes: its real part (the mean absorption) is
// applied slab by slab, its imaginary part is a phase that no intensity sees. The
// traceless rest A(z) = A(zm) + (z - zm) a1 is linear in depth, with a1 diagonal and
// proportional to the bending slope ds/dz. Each slab is propagated as
//   exp(h/2 A(zm)) exp(Ω) exp(h/2 A(zm)),
// where Ω carries the first two terms of the Magnus series of the remainder in the frame
// that rotates with A(zm). The rotation is exact, so the slab length is set by the bending
// (h² ds/dz) and the coupling, not by the fast phase of the deviation from the Bragg
// condition; the method is of order 6 in h and exact for a flat plate.
#include <array>
#include <complex>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"

namespace takagi_taupin {

// cosh √y and sinh √y / √y, both entire in y.
struct CoshSinhc {
  cplx cosh, sinhc;
};
CoshSinhc cosh_sinhc(cplx y);
// The same from the principal root √y, where |y| is past the series (slab_series.h).
CoshSinhc closed_cosh_sinhc(cplx y);

// Integrals of the rotating frame over a slab of length h, for x² = (μ h)² where A(zm)² = μ² I,
// scaled to be functions of x² alone:
//   first  = h⁻³ ∫ τ sinh(2μτ)/(2μ) dτ                      (first Magnus term)
//   second = h⁻⁵ × I12,   third = h⁻⁷ w⁻¹ × I23            (second Magnus term)
struct SlabIntegrals {
  cplx first, second, third;
};
SlabIntegrals slab_integrals(cplx x2);

struct Amplitudes {
  cplx D0, Dh;
};

// What a slab step needs of one angle's coefficients.
struct SlabStepper {
  double absorption_rate = 0.0;  // Re(tr M / 2), 1/m
  cplx b, cc, bc, e1, eta_0;
  double slope = 0.0;
};
SlabStepper slab_stepper(const Coefficients& c, LinearTerm s);

// The amplitudes D at depth z_start carried through one slab to z_start + h (h < 0),
// without the mean absorption exp(h absorption_rate), which the caller applies.
Amplitudes step(const SlabStepper& stepper, Amplitudes D, double z_start, double h);

// Several angles stepped side by side, each in a lane of its own (structure of arrays).
inline constexpr int lanes = 4;
struct SteppersInLanes {
  std::array<double, lanes> b_re{}, b_im{}, cc_re{}, cc_im{}, bc_re{}, bc_im{}, e1_re{}, e1_im{}, eta_re{}, eta_im{},
      slope{};
};
void set_lane(SteppersInLanes& steppers, int lane, const SlabStepper& stepper);
struct AmplitudesInLanes {
  std::array<double, lanes> D0_re{}, D0_im{}, Dh_re{}, Dh_im{};
};
// step() in each lane, each lane to the bit what step() gives for it alone.
AmplitudesInLanes step_lanes(const SteppersInLanes& steppers, const AmplitudesInLanes& D,
                             const std::array<double, lanes>& z_start, const std::array<double, lanes>& h);
// Two inputs carried through the same slabs, as the two columns of a propagator: each to the
// bit what step_lanes gives for it alone, the slab's own factors computed once for both.
struct TwoInLanes {
  AmplitudesInLanes first, second;
};
TwoInLanes step_lanes(const SteppersInLanes& steppers, const TwoInLanes& D, const std::array<double, lanes>& z_start,
                      const std::array<double, lanes>& h);
// The same in the instructions every x86-64 has, as step_lanes runs where AVX2 is missing.
AmplitudesInLanes step_lanes_baseline(const SteppersInLanes& steppers, const AmplitudesInLanes& D,
                                      const std::array<double, lanes>& z_start, const std::array<double, lanes>& h);

// The amplitudes at the exit surface z = -t after `slabs` equal slabs.
Amplitudes propagate(const Coefficients& c, LinearTerm s, double thickness_m, int slabs);

}  // namespace takagi_taupin
