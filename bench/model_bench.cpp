// The model library's curve against the program's own point loop, side by
// side: the cost of one curve point, a 2001-point curve, and a scan of many
// setups across every core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/geometry.h"
#include "model/model.h"
#include "model/penning_polder.h"
#include "run/curve.h"
#include "run/run_state.h"

namespace {

const std::string crystal_path = std::string(BENDOSCOPE_SOURCE_DIR) + "/examples/Si111.crystal";

struct Fixture {
  model::Crystal crystal;
  model::Derived derived;
  std::vector<double> y;
};

const Fixture* fixture() {
  static const Fixture* f = []() -> const Fixture* {
    auto crystal = model::load_crystal(crystal_path);
    if (!crystal) return nullptr;
    auto derived = model::derive(*crystal, model::Setup{});
    if (!derived) return nullptr;
    auto* made = new Fixture{*crystal, *derived, {}};
    made->y = model::automatic_y_range(made->derived);
    return made;
  }();
  return f;
}

// The program's loop over its 2000-point arrays, at the same setup.
void BM_ProgramCurvePoint(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  run::Parameters p;
  p.y_min = -100;
  p.y_step = 0.1;
  p.thickness = f->derived.thickness_m;
  run::Curve curve;
  const std::int32_t NTOT = run::max_point_count;
  for (auto _ : state) {
    run::clear_curve(curve, NTOT);
    for (std::int32_t i = 1; i <= NTOT + 1; ++i)
      benchmark::DoNotOptimize(run::compute_point(curve, i, p, f->derived.geometry, f->derived.penning_polder));
  }
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * (NTOT + 1),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramCurvePoint);

// Every column into storage the caller keeps: what a binding or a scan pays per point.
void BM_ModelCurvePoint(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  const std::size_t n = f->y.size();
  std::vector<std::vector<double>> columns(9, std::vector<double>(n));
  const model::CurveSpans out{columns[0], columns[1], columns[2], columns[3], columns[4],
                              columns[5], columns[6], columns[7], columns[8]};
  for (auto _ : state) {
    model::fill_curve(f->derived, f->y, out);
    benchmark::ClobberMemory();
  }
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelCurvePoint);

// A whole 2001-point curve as a value, its columns allocated: the reference
// for the Python curve().
void BM_ModelCurve2001(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  for (auto _ : state) benchmark::DoNotOptimize(model::curve_at(f->derived, f->y));
}
BENCHMARK(BM_ModelCurve2001)->Unit(benchmark::kMicrosecond);

// The same from the setup: derived quantities, automatic range, curve.
void BM_ModelCurve2001FromSetup(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  for (auto _ : state) {
    const model::Derived d = model::derive(f->crystal, model::Setup{}).value();
    benchmark::DoNotOptimize(model::curve_at(d, model::automatic_y_range(d)));
  }
}
BENCHMARK(BM_ModelCurve2001FromSetup)->Unit(benchmark::kMicrosecond);

// 10,000 settings x 2001 points: derived quantities and the summary of the total for each.
void BM_Scan10000(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  std::vector<model::Setup> setups;
  for (int e = 0; e < 25; ++e)
    for (int r = 0; r < 20; ++r)
      for (int a = 0; a < 20; ++a)
        setups.push_back({.photon_energy_eV = 25000.0 + 1400.0 * e, .radius_m = 1.0 + 5.0 * r,
                          .asymmetry_deg = 30.0 + 2.9 * a});
  for (auto _ : state) benchmark::DoNotOptimize(model::scan(f->crystal, setups));
  state.counters["threads"] = std::thread::hardware_concurrency();
  state.counters["setups"] = static_cast<double>(setups.size());
}
BENCHMARK(BM_Scan10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
