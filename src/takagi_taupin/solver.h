#pragma once
// Takagi–Taupin curve of a bent Laue plate: diffracted power fraction and forward
// transmission at each angle, each converged to a stated tolerance or NaN.
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/propagator.h"
#include "takagi_taupin/setting.h"

namespace takagi_taupin {

// R = |Dh|² γh/γ0 (a ratio of powers through the beams' whole cross-sections) and T = |D0|².
struct Intensities {
  double diffracted = 0.0;
  double transmission = 0.0;
};
Intensities exit_intensities(const Coefficients& c, const Amplitudes& a);

struct SolveOptions {
  // The largest change of R or T allowed between the last two slab counts (N and 2N
  // equal slabs); the values returned are those of 2N slabs. The propagator being of
  // order 6, their error is typically some 60 times smaller.
  double tolerance = 1e-7;
  unsigned threads = 0;  // 0: every core
  // Set from another thread to stop early: points not yet solved stay NaN and
  // the curve says it was cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// Slab counts are doubled up to this; a point not converged by then is NaN.
inline constexpr int max_slabs = 1 << 16;

// The fewest slabs the comparison starts from: coarse enough to be cheap, fine enough
// (about one bending length and half a Pendellösung phase per slab) that agreement of
// N and 2N slabs means convergence, not coincidence.
int starting_slabs(const Setting& setting, const Coefficients& c, LinearTerm s);

struct PointSolution {
  Intensities value;  // NaN where not converged
  int slabs = 0;      // of the returned value; 0 where not converged
  bool converged = false;
};

// One polarization state with factor C (1 for s, cos 2θ for p) at Δθ (rad).
PointSolution solve_point(const Setting& setting, double dtheta_rad, double polarization_factor, double tolerance);

struct Curve {
  std::vector<double> dtheta_urad;
  std::vector<double> diffracted;    // R
  std::vector<double> transmission;  // T
  std::size_t unconverged = 0;       // points set to NaN
  bool cancelled = false;            // stopped by SolveOptions::cancel before every point was solved
};

// The curve of the setting's polarization (unpolarized: the mean of the s and p
// intensities) at each Δθ (µrad). Throws std::invalid_argument for a setting that
// setting_error rejects or a tolerance that is not positive.
Curve solve_curve(const Setting& setting, std::span<const double> dtheta_urad, const SolveOptions& options = {});

}  // namespace takagi_taupin
