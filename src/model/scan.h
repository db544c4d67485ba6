#pragma once
// Many setups of one crystal at once: for each, the derived quantities and the
// summary of the total over its automatic Y range, spread over threads.
#include <span>
#include <string>
#include <vector>

#include "model/crystal.h"
#include "model/derived.h"
#include "model/summary.h"

namespace model {

struct ScanOptions {
  int points = default_points;  // of each setup's automatic Y range
  unsigned threads = 0;         // 0: std::thread::hardware_concurrency()
};

// One row per setup, in the order given.
struct ScanRow {
  Setup setup;
  bool ok = false;
  Error error;       // when !ok: the message derive() gave
  Derived derived;   // when ok
  Summary summary;   // when ok: of the total
};

std::vector<ScanRow> scan(const Crystal& crystal, std::span<const Setup> setups, const ScanOptions& options = {});

}  // namespace model
