#pragma once
// The threads a bench's calls run on, kept for the whole run as the Python module and the
// tools keep theirs: one a core.
#include "takagi_taupin/worker_pool.h"

inline takagi_taupin::WorkerPool& bench_pool() {
  static takagi_taupin::WorkerPool pool(0);
  return pool;
}

// The options with the bench's pool.
template <class Options>
Options pooled(Options options) {
  options.pool = &bench_pool();
  return options;
}
