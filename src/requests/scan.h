#pragma once
// Many setups of one crystal at once: for each, the derived quantities and the
// summary of the total over its automatic range, in one theory or both,
// spread over threads down to the points of each Takagi–Taupin curve.
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/derived.h"
#include "model/penning_polder_flags.h"
#include "model/summary.h"
#include "model/takagi_taupin_curve.h"
#include "model/theory.h"
#include "requests/solve_options.h"

namespace model {

struct ScanOptions {
  // Its points are those of each setup's automatic range, in each theory; its threads (0:
  // std::thread::hardware_concurrency()) are shared out over setups and over the points of
  // their Takagi–Taupin curves alike, so that threads left idle by the last setups take points
  // of the curves still being solved. The rows do not depend on the number of threads. Its
  // cancel flag, set from another thread, stops the scan early: the rows not finished by then
  // carry an error of kind cancelled; the others are complete. Its attenuation is every
  // setup's, in both theories (see derive()).
  SolveOptions solve = {};
  // Takagi–Taupin: how each plate is held, or the plate itself (which then says it).
  Holding holding = defaults::holding;
  std::optional<Plate> plate = std::nullopt;
};

// One row per setup, in the order given. A summary of a theory the scan did
// not compute is left as constructed.
struct ScanRow {
  Setup setup;
  // Laue or Bragg, once derive() has placed the setup, even where a theory then refused it
  // (theory_error) or the solver did; none where derive() refused it.
  std::optional<takagi_taupin::Geometry> geometry;
  bool ok = false;
  Error error;  // when !ok: the message derive() gave, or the Takagi–Taupin solver's
  // derive() succeeded: `derived` and the Penning–Polder summary hold even when
  // the Takagi–Taupin solver then refused the setup (ok false).
  bool derived_ok = false;
  Derived derived;                         // when derived_ok
  Summary summary;                         // when derived_ok: of the Penning–Polder total over its automatic Y range
  std::vector<Flag> penning_polder_flags;  // when derived_ok: where that curve is not to be trusted
  Summary takagi_taupin_summary;           // when ok: of the Takagi–Taupin total over its automatic range
};

// invalid_argument for options that options_error refuses, or, for the Penning–Polder
// theory alone, a plate other than the setup's own (penning_polder_plate_error). A setup outside the
// table's energies is a row with that error.
std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, const ScanOptions& options = {});
// The same with a plate of each setup's own (plates[i] for setups[i], in place of the options'
// plate): for scans over the plate's orientation or its sagittal radius. A plate that its setup
// refuses is that row's error. invalid_argument also when the two differ in length.
std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, std::span<const Plate> plates,
                          const ScanOptions& options = {});

}  // namespace model
