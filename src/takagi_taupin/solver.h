#pragma once
// Takagi–Taupin curve of a bent crystal plate, in transmission (Laue) or in reflection
// (Bragg, bragg_depth.h): diffracted power fraction and forward transmission at each angle,
// each converged to a stated tolerance or NaN.
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/depth_tables.h"
#include "takagi_taupin/propagator.h"
#include "takagi_taupin/setting.h"
#include "takagi_taupin/worker_pool.h"

namespace takagi_taupin {

// R = |Dh|² |γh|/γ0 (a ratio of powers through the beams' whole cross-sections) and T = |D0|²,
// from Dh where the diffracted beam leaves and D0 at the back surface.
struct Intensities {
  double diffracted = 0.0;
  double transmission = 0.0;
};
Intensities exit_intensities(const Coefficients& c, const Amplitudes& a);

// Points or angles a loop works through between two looks at a cancel flag.
inline constexpr std::size_t cancel_poll_interval = 65536;

struct SolveOptions {
  // The largest error allowed in R and in T at each point, absolute.
  double tolerance = default_tolerance;
  unsigned threads = 0;  // 0: every core
  // Set from another thread to stop early: points not yet solved stay NaN and
  // the curve says it was cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The threads to run on, at most `threads` of them; none: a pool made for the call (worker_pool.h).
  WorkerPool* pool = nullptr;
};

// The most slabs a point may try (each one whole and in halves); a point that needs more is NaN.
inline constexpr int max_slabs = 1 << 18;

// The slab count whose length the first slab tries: about one bending length and half a
// Pendellösung phase per slab, or the whole depth for a plate far thinner than its bending
// length. The slabs after it follow their own error estimates.
int starting_slabs(const Setting& setting, const Coefficients& c, LinearTerm s);

struct PointSolution {
  Intensities value;  // NaN where not converged
  // Where the beams leave, with their whole phase; NaN where not converged. Laue: D0 and Dh at
  // the exit surface z = -t for D0 = 1, Dh = 0 at the entrance (exit_phase.h). Bragg: Dh at the
  // entrance surface z = 0 and D0 at the back one z = -t, for D0(0) = 1 and Dh(-t) = 0.
  Amplitudes exit{};
  int slabs = 0;  // accepted, each taken whole and in halves; 0 where not converged
  bool converged = false;
};

// One polarization state with factor C (1 for s, cos 2θ for p) at Δθ (rad).
PointSolution solve_point(const Setting& setting, double dtheta_rad, double polarization_factor, double tolerance);

// One polarization's values at each angle of a curve.
struct PolarizedValues {
  std::vector<double> diffracted, transmission;  // R, T
  std::vector<cplx> D0, Dh;                      // where the beams leave (PointSolution::exit)
};

struct Curve {
  std::vector<double> dtheta_urad;
  std::vector<double> diffracted;    // R
  std::vector<double> transmission;  // T
  // Each polarization solved: s for an s or unpolarized setting, p for a p or unpolarized
  // one; empty otherwise. NaN where the point (either polarization of it) did not converge.
  PolarizedValues s, p;
  std::size_t unconverged = 0;  // points set to NaN
  bool cancelled = false;       // stopped by SolveOptions::cancel before every point was solved
};

// What the angles of one curve share: the tables of each polarization state (depth_tables.h),
// where they pay for that many angles, each serving a span of the curve's angles (one span,
// or more where the equations change too fast across the curve for one). Built once from all
// the angles, it lets the curve be solved in pieces with the values the whole curve gives.
struct SharedDepth {
  std::array<std::vector<DepthTables>, 2> tables;  // s (or p alone), then p of an unpolarized beam
};
SharedDepth shared_depth(const Setting& setting, std::span<const double> dtheta_urad, const SolveOptions& options = {});

// The same for points of one plate whose settings differ from point to point (an energy curve
// at one glancing angle: a setting for each energy), a family of equations for each
// polarization state solved (s or p alone, or s then p of an unpolarized beam), at the points'
// x (rad; depth_tables.h). `breaks_rad`, ascending, are the x at which the equations do not
// change smoothly, such as a tabulated susceptibility's kinks: no tables span one. `bound`
// sets the interpolation angles a span takes (depth_tables.h).
SharedDepth shared_depth(std::span<const EquationAt> states, double thickness_m, std::span<const double> x_rad,
                         std::span<const double> breaks_rad, const SolveOptions& options,
                         NodeBound bound = NodeBound::plain);

// A point of such a family: its setting, Δθ from the setting's Bragg angle (rad), which is also
// its x in the tables, and its polarization state (0: the setting's first, 1: p of an
// unpolarized beam).
struct FamilyPoint {
  const Setting* setting = nullptr;
  double dtheta_rad = 0.0;
  int state = 0;
};
// Each point as solve_point gives it, to the tolerance (an exit phase as a curve's), carried
// across by the tables of `shared` (from the shared_depth above over these x or more) where
// they serve it and walked through the whole depth where not. The points are stepped side by
// side. Throws std::invalid_argument for a setting that setting_error rejects, points of more
// than one plate (thickness, or bent and flat), a state the setting has not, or a tolerance
// that is not positive.
std::vector<PointSolution> solve_points(std::span<const FamilyPoint> points, const SharedDepth& shared,
                                        double tolerance, const std::atomic<bool>* cancel = nullptr);

// The curve of the setting's polarization (unpolarized: the mean of the s and p
// intensities) at each Δθ (µrad). Throws std::invalid_argument for a setting that
// setting_error rejects or a tolerance that is not positive.
Curve solve_curve(const Setting& setting, std::span<const double> dtheta_urad, const SolveOptions& options = {});
// The same with what the angles share given, from shared_depth over these angles or more.
Curve solve_curve(const Setting& setting, std::span<const double> dtheta_urad, const SolveOptions& options,
                  const SharedDepth& shared);

}  // namespace takagi_taupin
