#pragma once
// The Takagi–Taupin curve of a setup: the same crystal, the same derived
// quantities and the same incident-angle axis as the Penning–Polder curve,
// solved from the depth equations of the bent plate instead.
//
//   model::Result<model::Derived> d = model::derive(crystal, setup);
//   auto theta = model::takagi_taupin_range(*d);       // its own automatic range
//   auto tt = model::takagi_taupin_curve(*d, *theta);  // NaN where a point did not converge
//                                                      // or lies outside the Laue window
//   model::Summary s = model::summarize(*tt, *d);
//
// theta_urad is the deviation of the incident beam from the Bragg angle, µrad,
// the Penning–Polder curve's theta_urad (theta_inc_mrad x 1000).
#include <atomic>
#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/curve.h"
#include "model/defaults.h"
#include "model/derived.h"
#include "model/plate.h"
#include "model/result.h"
#include "model/summary.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/setting.h"
#include "takagi_taupin/solver.h"

namespace model {

// The most threads a request may ask for: more than any machine has cores.
inline constexpr long long max_threads = 65536;

struct TakagiTaupinOptions {
  Holding holding = defaults::holding;  // of the isotropic plate
  // The largest error allowed in a point's diffracted and in its transmitted
  // fraction: each slab's own error estimate sets the depth steps.
  double tolerance = defaults::tolerance;
  unsigned threads = defaults::threads;  // across the points of one curve; 0: every core; at most max_threads
  // Set from another thread to stop a curve early: the call then returns an
  // error of kind cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The plate's crystal, orientation and holding; when given it replaces `holding`
  // (a holding alone is Plate{.holding = holding}, the isotropic plate).
  std::optional<Plate> plate{};
  // The threads to run on; none: a pool made for the call (takagi_taupin/worker_pool.h).
  takagi_taupin::WorkerPool* pool = nullptr;
};

struct TakagiTaupinCurve {
  std::vector<double> theta_urad;
  std::vector<double> diffracted;    // power fraction in the diffracted beam, |Dh|² |γh|/γ0
  std::vector<double> transmission;  // power fraction in the forward beam, |D0|²
  std::vector<double> total;         // the diffracted fraction: what the Penning–Polder total stands for
  // Of an s or p curve (empty for an unpolarized one, whose two waves add incoherently): Dh
  // where the diffracted beam leaves (the back surface in Laue, the entrance in Bragg) and D0
  // at the back surface, the amplitudes of the waves exp(i (k0 + h)·r) and
  // exp(i k0·r) for a unit incident wave at the entrance, time factor exp(−iωt). So
  // diffracted = |Dh|² |γh|/γ0 and transmission = |D0|².
  std::vector<std::complex<double>> diffracted_amplitude;
  std::vector<std::complex<double>> transmitted_amplitude;
  // Points left NaN in every column but theta_urad: solved but not converged, and
  // refused unsolved because they lie outside the window of the setting's geometry, Laue or
  // Bragg (takagi_taupin/laue_window.h), which the warnings name.
  std::size_t unconverged = 0;
  std::size_t outside_window = 0;
  // An end of the curve is at the window's edge and still above the tails there.
  bool cut_by_window = false;
  // The diffracted fraction's integral (µrad) beyond the lowest and the highest angle
  // that has a value, from the 1/Δθ² law of its tails (takagi_taupin::tail_integrals):
  // 0 for an end that is not in the tails or is at the window's edge.
  double tail_below_urad = 0.0;
  double tail_above_urad = 0.0;
  // A text for each of the three, when there are some.
  std::vector<std::string> warnings;
  std::size_t size() const noexcept { return theta_urad.size(); }
};

// The solver's setting for a setup: susceptibilities, wavelength, Bragg angle,
// asymmetry, thickness, radius (with the setup's replacements of 0) and
// polarization of `d`. An error (kind setup) names what the solver rejects,
// such as a Poisson ratio outside (-1, 0.5].
Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, Holding holding = defaults::holding);
// The same with the plate's elasticity (plate.h), which can refuse the plate too.
Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, const Plate& plate);
// The setting the options ask for: their plate when given, else the isotropic plate of their holding.
Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, const TakagiTaupinOptions& options);

// Δθ limits (µrad, first < last) that hold the whole curve: where the Bragg
// condition, shifted by the bending, is met across the depth of the plate,
// plus tails of several Darwin widths, widened where a coarse look at the
// curve (some seventy points, solved with the options' tolerance and threads)
// finds the tails still high at an end or holding more than a few thousandths
// of the integral beyond it. Both limits lie inside the Laue window; an end
// held at its edge says so.
struct ThetaRange {
  double first_urad = 0.0;
  double last_urad = 0.0;
  bool first_at_window_edge = false;
  bool last_at_window_edge = false;
};
// The tails widen for their share of the integral only while `points` (defaults::points
// in the first form) over the range still resolve the curve's fringes.
Result<ThetaRange> takagi_taupin_limits(const Derived& d, const TakagiTaupinOptions& options = {});
Result<ThetaRange> takagi_taupin_limits(const Derived& d, int points, const TakagiTaupinOptions& options = {});
// `points` evenly spaced ascending angles over those limits (at least 2, else invalid_argument).
Result<std::vector<double>> takagi_taupin_range(const Derived& d, int points = static_cast<int>(defaults::points),
                                                const TakagiTaupinOptions& options = {});

// The curve at each angle. invalid_argument for a tolerance that is not positive.
Result<TakagiTaupinCurve> takagi_taupin_curve(const Derived& d, std::span<const double> theta_urad,
                                              const TakagiTaupinOptions& options = {});

// takagi_taupin_curve in pieces, for a caller that shares the points of one curve
// among threads of its own (as model::scan does): a curve of NaN at the angles; any
// run of its points solved into it, from any thread, each run its own (false when
// options.cancel stopped it first); the counts, warnings and tails once every point is
// in (the tails solve a few more points; false when options.cancel stopped them).
// The curve so made is takagi_taupin_curve's, however its points were split.
// What its points share is built once, before any run, from the whole curve.
TakagiTaupinCurve unsolved_takagi_taupin_curve(std::span<const double> theta_urad);
takagi_taupin::SharedDepth takagi_taupin_shared_depth(const takagi_taupin::Setting& setting,
                                                      const TakagiTaupinCurve& curve,
                                                      const TakagiTaupinOptions& options);
// Without `shared`, the run builds its own from its points (the whole curve, solved at once).
bool solve_takagi_taupin_points(const takagi_taupin::Setting& setting, TakagiTaupinCurve& curve, std::size_t first,
                                std::size_t count, const TakagiTaupinOptions& options,
                                const takagi_taupin::SharedDepth* shared = nullptr);
// The tails solved ahead, beside the points, from the curve's outermost angles inside the
// Laue window. The finish takes them where those are the outermost angles with a value, as
// they are unless an end point fails to converge, and solves its own otherwise.
struct TakagiTaupinTails {
  double first_urad = 0.0, last_urad = 0.0;  // the ends they belong to
  takagi_taupin::TailIntegrals integrals;
  bool solved = false;  // false: none inside the window, or cancelled
};
TakagiTaupinTails takagi_taupin_tails(const takagi_taupin::Setting& setting, const TakagiTaupinCurve& curve,
                                      const TakagiTaupinOptions& options);
bool finish_takagi_taupin_curve(const takagi_taupin::Setting& setting, TakagiTaupinCurve& curve,
                                const TakagiTaupinOptions& options, const TakagiTaupinTails* ahead = nullptr);

// The s and p curves, with their amplitudes, and their mean (the unpolarized curve), from one
// solve that takes both polarizations of each point together; the setup's own polarization
// plays no part. A point is NaN in all three where either polarization did not converge.
struct PolarizedTakagiTaupinCurves {
  TakagiTaupinCurve s, p, mean;
};
Result<PolarizedTakagiTaupinCurves> takagi_taupin_polarized_curves(const Derived& d, std::span<const double> theta_urad,
                                                                   const TakagiTaupinOptions& options = {});

// Of the total, as for a Penning–Polder curve but without the radius-below-RMIN
// flag, which bounds that theory only, and with the curve's own warnings after
// the summary's; points left NaN count as values that are not a number. Its
// integrated_urad holds the curve's tails beyond its ends as well, tails_urad of it.
Summary summarize(const TakagiTaupinCurve& curve, const Derived& d);
// The same of any column of a Takagi–Taupin curve against its angles, with the
// curve's warnings given and `tails_urad` (the diffracted fraction's, for that
// column or the total) added to its integral.
Summary summarize_takagi_taupin(std::span<const double> theta_urad, std::span<const double> values, const Derived& d,
                                std::span<const std::string> curve_warnings = {}, double tails_urad = 0.0);

}  // namespace model
