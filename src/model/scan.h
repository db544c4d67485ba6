#pragma once
// Many setups of one crystal at once: for each, the derived quantities and the
// summary of the total over its automatic range, in one theory or both,
// spread over threads down to the points of each Takagi–Taupin curve.
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/derived.h"
#include "model/penning_polder_flags.h"
#include "model/summary.h"
#include "model/takagi_taupin_curve.h"

namespace model {

enum class Theory : unsigned char { penning_polder, takagi_taupin, both };

struct ScanOptions {
  int points = default_points;  // of each setup's automatic range, in each theory
  unsigned threads = 0;         // 0: std::thread::hardware_concurrency()
  Theory theory = Theory::penning_polder;
  // Takagi–Taupin only; its `threads` is not used: the scan shares its own
  // threads out over setups and over the points of their curves alike, so
  // that threads left idle by the last setups take points of the curves still
  // being solved. The rows do not depend on the number of threads.
  TakagiTaupinOptions takagi_taupin = {};
  // Set from another thread to stop the scan early: the rows not finished by
  // then carry an error of kind cancelled; the others are complete.
  const std::atomic<bool>* cancel = nullptr;
  // Every setup's forward-beam attenuation, in both theories (see derive()).
  AttenuationOptions attenuation = {};
};

// One row per setup, in the order given. A summary of a theory the scan did
// not compute is left as constructed.
struct ScanRow {
  Setup setup;
  bool ok = false;
  Error error;       // when !ok: the message derive() gave, or the Takagi–Taupin solver's
  // derive() succeeded: `derived` and the Penning–Polder summary hold even when
  // the Takagi–Taupin solver then refused the setup (ok false).
  bool derived_ok = false;
  Derived derived;   // when derived_ok
  Summary summary;   // when derived_ok: of the Penning–Polder total over its automatic Y range
  std::vector<Flag> penning_polder_flags;  // when derived_ok: where that curve is not to be trusted
  Summary takagi_taupin_summary;  // when ok: of the Takagi–Taupin total over its automatic range
};

// invalid_argument for fewer than 2 points, a Takagi–Taupin tolerance that is not positive,
// a total attenuation whose table cannot be used (table_error), or, for the Penning–Polder
// theory alone, a plate other than the setup's own (penning_polder_plate_error). A setup outside the
// table's energies is a row with that error.
std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, const ScanOptions& options = {});
// The same with a plate of each setup's own (plates[i] for setups[i], in place of the options'
// plate): for scans over the plate's orientation or its sagittal radius. A plate that its setup
// refuses is that row's error. invalid_argument also when the two differ in length.
std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, std::span<const Plate> plates,
                          const ScanOptions& options = {});

}  // namespace model
