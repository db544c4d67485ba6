#pragma once
// What every request (a curve, a scan, an energy curve, a map) is solved with, and the one
// check of it that each of them makes first.
#include <atomic>
#include <optional>
#include <string>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/defaults.h"
#include "model/derived.h"
#include "model/plate.h"
#include "model/takagi_taupin_curve.h"
#include "model/theory.h"

namespace model {

// The most points a request may ask for, given or automatic: a Penning–Polder curve keeps ten
// columns of them (8 GB at the limit). A larger count is a slip, such as a range's count typed
// with too many zeros; a front end that expands a range itself checks its count here first.
inline constexpr long long max_points = 100'000'000;

struct SolveOptions {
  Theory theory = defaults::theory;
  // The forward beam's attenuation, in both theories: the program's photoabsorption, or with
  // the table's scattering added to chi_0.
  AttenuationOptions attenuation = {};
  // Of each automatic range, in each theory (at least 2, at most max_points).
  long long points = defaults::points;
  // Takagi–Taupin: the largest error allowed in a point's diffracted and transmitted fraction.
  double tolerance = defaults::tolerance;
  unsigned threads = defaults::threads;  // 0: every core; at most max_threads
  // Set from another thread to stop the request early, in either theory: it then returns an
  // error of kind cancelled (a scan: its rows not finished by then).
  const std::atomic<bool>* cancel = nullptr;
  // The threads a request runs on, kept by the caller across requests; none: a pool made for
  // the request when it asks for more than one thread (takagi_taupin/worker_pool.h).
  takagi_taupin::WorkerPool* pool = nullptr;
};

// Empty for options a request can use; otherwise what is wrong with them: a count of points
// below 2 or above max_points (unless the request has no automatic range: `ranged` false), a
// tolerance takagi_taupin::tolerance_error refuses, more threads than max_threads, or a total
// attenuation whose table cannot be used.
std::string options_error(const SolveOptions& options, bool ranged = true);
// Empty for a count of points a curve may hold, given or automatic (at most max_points); otherwise
// why not. An automatic range also needs at least 2 (options_error).
std::string points_error(long long points);
// Empty for a count of threads a request may ask for (0 to max_threads); otherwise why not.
std::string threads_error(long long threads);

// Empty for a setup the theory (alone or beside the other) can answer; otherwise why not: the
// Penning–Polder theory of a Bragg case (text::penning_polder_bragg).
std::string theory_error(const Derived& derived, Theory theory);
// derive() with the options' attenuation, then theory_error of their theory (kind setup).
Result<Derived> derive(const Crystal& crystal, const Setup& setup, const SolveOptions& options);

// Whether the options' cancel flag is set.
bool cancelled(const SolveOptions& options);

// The Takagi–Taupin options of a request: its tolerance, threads and cancel flag, and its
// plate when given (which then says how it is held), else the holding.
TakagiTaupinOptions takagi_taupin_options(const SolveOptions& options, Holding holding,
                                          const std::optional<Plate>& plate);
template <class Request>
TakagiTaupinOptions takagi_taupin_options(const Request& request) {
  return takagi_taupin_options(request.solve, request.holding, request.plate);
}

}  // namespace model
