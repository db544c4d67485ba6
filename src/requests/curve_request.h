#pragma once
// One curve request answered in one call: derive the setup, choose the axis
// (the caller's Y values, the caller's angles, or an automatic range), build
// the Takagi–Taupin setting once and solve in one theory or both. Every check
// of the request is made here, so that each front end asks the same questions.
//
//   model::CurveRequest request{.solve = {.theory = model::Theory::both, .points = 501}};
//   model::Result<model::CurveResult> r = model::curve(crystal, setup, request);
//   // r->penning_polder and r->takagi_taupin share their angles.
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/curve.h"
#include "model/derived.h"
#include "model/penning_polder_names.h"
#include "model/result.h"
#include "model/takagi_taupin_curve.h"
#include "requests/scan.h"
#include "requests/solve_options.h"

namespace model {

struct CurveRequest {
  // Without y or theta_urad: the automatic range of solve.points points.
  // Penning–Polder: automatic_y_range; Takagi–Taupin: takagi_taupin_range;
  // both: evenly spaced angles over the union of the two ranges. The cancel flag, when set,
  // stops either theory's curve (checked between chunks of Penning–Polder points and between
  // Takagi–Taupin points).
  SolveOptions solve = {};
  // At most one of the two. Y values reach the Takagi–Taupin curve as the
  // angles they stand for (theta_urad_from_y), angles reach the Penning–Polder
  // curve as their Y (y_from_theta_urad), so both theories meet at the same points.
  std::optional<std::span<const double>> y = std::nullopt;
  std::optional<std::span<const double>> theta_urad = std::nullopt;
  // Takagi–Taupin: how the plate is held, or the plate itself (which then says it).
  Holding holding = defaults::holding;
  std::optional<Plate> plate = std::nullopt;
};

struct CurveResult {
  Derived derived;
  PenningPolderCurve penning_polder;    // theory penning_polder or both; empty otherwise
  TakagiTaupinCurve takagi_taupin;      // theory takagi_taupin or both; empty otherwise
  std::vector<double> takagi_taupin_y;  // the Y of each Takagi–Taupin angle
};

// Empty for a request that can be answered; otherwise what is wrong with it:
// y and angles together, an empty or too long y or theta_urad, options that options_error
// refuses, a plate for the Penning–Polder theory alone other than
// the setup's own (penning_polder_plate_error).
std::string request_error(const CurveRequest& request);

// The request at the s and p polarizations and for an unpolarized beam, at the same angles,
// whatever the setup's polarization: each with its own derived quantities (polarization 1,
// 2 and 3) and the Y of its angles. The mean's intensities are the means of the s and p
// ones (a Penning–Polder curve of polarization 3 instead takes the mean polarization factor
// (1 + |cos 2θB|)/2, which only approaches it). The Takagi–Taupin curves come from one solve
// of both polarizations of each point; the s and p ones carry their amplitudes.
// Y values are refused, as they stand for other angles at each polarization (invalid_argument);
// the automatic range is the union of what each theory asked for needs at either polarization.
struct PolarizedCurveResult {
  CurveResult s, p, mean;
};
Result<PolarizedCurveResult> polarized_curves(const Crystal& crystal, const Setup& setup, const CurveRequest& request);

// std::invalid_argument with request_error's text for a malformed request.
// Errors: derive()'s (with the attenuation's: a photon energy outside its
// table), the Takagi–Taupin solver's (kind setup), and kind
// cancelled when the request's cancel flag stopped it.
Result<CurveResult> curve(const Crystal& crystal, const Setup& setup, const CurveRequest& request);

}  // namespace model
