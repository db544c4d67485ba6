// The model library's curve against the program's own point loop, side by
// side: the cost of one curve point, a 2001-point curve, and a scan of many
// setups across every core; the Takagi–Taupin curve through the library beside
// the solver called directly, and a scan in that theory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_pool.h"
#include "penning_polder/geometry.h"
#include "penning_polder/penning_polder.h"
#include "penning_polder_time.h"
#include "requests/requests.h"
#include "run/curve.h"
#include "run/run_state.h"
#include "takagi_taupin/solver.h"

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
  run::Curve curve;
  const std::int32_t NTOT = run::max_point_count;
  for (auto _ : state) {
    run::clear_curve(curve, NTOT);
    for (std::int32_t i = 1; i <= NTOT + 1; ++i)
      benchmark::DoNotOptimize(
          run::compute_point(curve, i, p, f->derived.thickness_m, f->derived.geometry, f->derived.penning_polder));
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
        setups.push_back(
            {.photon_energy_eV = 25000.0 + 1400.0 * e, .radius_m = 1.0 + 5.0 * r, .asymmetry_deg = 30.0 + 2.9 * a});
  const model::ScanOptions penning_polder{.solve =
                                              pooled(model::SolveOptions{.theory = model::Theory::penning_polder})};
  for (auto _ : state) benchmark::DoNotOptimize(model::scan(f->crystal, setups, penning_polder));
  state.counters["threads"] = std::thread::hardware_concurrency();
  state.counters["setups"] = static_cast<double>(setups.size());
  state.counters["setups_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * setups.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Scan10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The Takagi–Taupin curve of the example's setup over its own 2001-point range.
// Argument: threads (0: every core).
struct TakagiTaupinFixture {
  std::vector<double> theta;
  takagi_taupin::Setting setting;
  double penning_polder_s = 0.0;  // the Penning–Polder curve at the same angles, fastest of 200
};

// At the Y values of the given angles.
double penning_polder_seconds_at_angles(const model::Derived& d, const std::vector<double>& theta_urad) {
  std::vector<double> y;
  for (double t : theta_urad) y.push_back(model::y_from_theta_urad(d, t));
  return penning_polder_seconds(d, y);
}

// Beside each Takagi–Taupin figure: the time of the Penning–Polder curve at the same
// angles, measured in the same run, and the ratio of the mean times.
void against_penning_polder(benchmark::State& state, const TakagiTaupinFixture& tt, double seconds) {
  const double pp = penning_polder_seconds_at_angles(fixture()->derived, tt.theta);
  state.counters["pp_us"] = pp * 1e6;
  state.counters["x_pp"] = seconds / static_cast<double>(state.iterations()) / pp;
}

const TakagiTaupinFixture* takagi_taupin_fixture() {
  static const TakagiTaupinFixture* f = []() -> const TakagiTaupinFixture* {
    const Fixture* base = fixture();
    if (base == nullptr) return nullptr;
    auto theta = model::takagi_taupin_range(base->derived);
    auto setting = model::takagi_taupin_setting(base->derived);
    if (!theta || !setting) return nullptr;
    return new TakagiTaupinFixture{*theta, *setting};
  }();
  return f;
}

void BM_TakagiTaupinCurve2001(benchmark::State& state) {
  const Fixture* f = fixture();
  const TakagiTaupinFixture* tt = takagi_taupin_fixture();
  if (f == nullptr || tt == nullptr) return state.SkipWithError("no crystal");
  const auto options = pooled(model::TakagiTaupinOptions{.threads = static_cast<unsigned>(state.range(0))});
  std::size_t unconverged = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto curve = model::takagi_taupin_curve(f->derived, tt->theta, options);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unconverged = curve->unconverged;
    benchmark::DoNotOptimize(curve->total.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  against_penning_polder(state, *tt, seconds);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * tt->theta.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TakagiTaupinCurve2001)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same curve from the solver itself: what the library adds is the difference.
void BM_TakagiTaupinSolverDirect2001(benchmark::State& state) {
  const TakagiTaupinFixture* tt = takagi_taupin_fixture();
  if (tt == nullptr) return state.SkipWithError("no crystal");
  const auto options = pooled(takagi_taupin::SolveOptions{.threads = static_cast<unsigned>(state.range(0))});
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(takagi_taupin::solve_curve(tt->setting, tt->theta, options));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  against_penning_polder(state, *tt, seconds);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * tt->theta.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TakagiTaupinSolverDirect2001)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The automatic range alone: a coarse curve and a look at the tails.
void BM_TakagiTaupinRange(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  for (auto _ : state) benchmark::DoNotOptimize(model::takagi_taupin_range(f->derived, 2001, {.threads = 1}));
}
BENCHMARK(BM_TakagiTaupinRange)->Unit(benchmark::kMillisecond);

// 100 settings x 2001 points in each theory, one setup per thread at a time. The
// Takagi–Taupin cost per setup varies a hundredfold over them: thick, strongly bent
// plates take the most depth steps.
std::vector<model::Setup> scan_setups_100() {
  std::vector<model::Setup> setups;
  for (int e = 0; e < 5; ++e)
    for (int r = 0; r < 4; ++r)
      for (int a = 0; a < 5; ++a)
        setups.push_back(
            {.photon_energy_eV = 25000.0 + 14000.0 * e, .radius_m = 1.0 + 33.0 * r, .asymmetry_deg = 30.0 + 14.5 * a});
  return setups;
}

void BM_Scan100(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  const std::vector<model::Setup> setups = scan_setups_100();
  const auto theory = static_cast<model::Theory>(state.range(0));
  state.SetLabel(theory == model::Theory::penning_polder ? "penning-polder" : "takagi-taupin");
  for (auto _ : state)
    benchmark::DoNotOptimize(model::scan(f->crystal, setups, {.solve = pooled(model::SolveOptions{.theory = theory})}));
  state.counters["threads"] = std::thread::hardware_concurrency();
  state.counters["setups_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * setups.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Scan100)
    ->Arg(static_cast<int>(model::Theory::penning_polder))
    ->Arg(static_cast<int>(model::Theory::takagi_taupin))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The 30 settings of the scan bench's Takagi–Taupin scaling (Si 111, 33.169 keV,
// 0.7 mm; R 2-50 m x asymmetry 50-85 deg), 2001 points each. One setting takes a
// seventh of the whole: threads beyond a few help only when they share its points.
// Argument: threads (0: every core); compare each with the one-thread figure.
void BM_TakagiTaupinScan30(benchmark::State& state) {
  const Fixture* f = fixture();
  if (f == nullptr) return state.SkipWithError("no crystal");
  std::vector<model::Setup> setups;
  for (int r = 0; r < 5; ++r)
    for (int a = 0; a < 6; ++a)
      setups.push_back({.radius_m = 2.0 + 12.0 * r, .asymmetry_deg = 50.0 + 7.0 * a, .thickness_mm = 0.7});
  const model::ScanOptions options{
      .solve = pooled(model::SolveOptions{
          .theory = model::Theory::takagi_taupin, .points = 2001, .threads = static_cast<unsigned>(state.range(0))})};
  for (auto _ : state) benchmark::DoNotOptimize(model::scan(f->crystal, setups, options));
  state.counters["threads"] =
      static_cast<double>(state.range(0) != 0 ? state.range(0) : std::thread::hardware_concurrency());
}
BENCHMARK(BM_TakagiTaupinScan30)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
