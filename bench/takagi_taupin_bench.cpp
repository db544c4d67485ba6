// The B1 setting (Si 111, 33.169 keV, radius 12.98 m, asymmetry 63.78°, 0.7 mm, s, 1989
// points): the Penning–Polder curve of the model library that the run computes with, and
// the Takagi–Taupin curve on the same incident-angle axis, single-threaded and across threads.
// Then a Takagi–Taupin curve of 2001 points over its automatic range for B1 and for settings
// around it, on one thread, each with the time of the Penning–Polder curve at the same angles
// (timed in the same run) and the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/takagi_taupin/bragg_peer_file.h"
#include "bench_pool.h"
#include "model/model.h"
#include "penning_polder_time.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace {

namespace fs = std::filesystem;

const fs::path crystal = fs::path(BENDOSCOPE_SOURCE_DIR) / "examples" / "Si111.crystal";

// The program's defaults are B1's setup; its scan from Y -42.2027 to 40.6746 in steps of 0.0417.
struct Prepared {
  model::Derived derived;
  std::vector<double> y;
  std::vector<double> theta_urad;  // the Penning–Polder curve's incident deviation
  takagi_taupin::Setting setting;
  bool ok = false;
};

Prepared& prepared() {
  static Prepared p = [] {
    Prepared r;
    const auto c = model::load_crystal(crystal.string());
    if (!c) return r;
    const auto d = model::derive(*c, model::Setup{});
    if (!d) return r;
    r.derived = *d;
    const long double y_min = -42.202696126393256L, y_max = 40.674577335613115L, y_step = 0.0417L;
    const auto count = static_cast<std::size_t>((y_max - y_min) / y_step + 1) + 1;
    for (std::size_t i = 0; i < count; ++i)
      r.y.push_back(static_cast<double>(static_cast<long double>(i) * y_step + y_min));
    r.theta_urad = model::curve_at(r.derived, r.y).theta_urad;
    const auto setting = model::takagi_taupin_setting(r.derived);
    if (!setting) return r;
    r.setting = *setting;
    r.ok = r.theta_urad.size() == 1989;
    return r;
  }();
  return p;
}

void per_point(benchmark::State& state, std::size_t points) {
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * points),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PenningPolderB1(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) return state.SkipWithError("could not prepare the run");
  std::vector<double> total(p.y.size());
  for (auto _ : state) {
    model::fill_curve(p.derived, p.y, {.total = total});
    benchmark::ClobberMemory();
  }
  per_point(state, p.theta_urad.size());
}
BENCHMARK(BM_PenningPolderB1)->Unit(benchmark::kMicrosecond);

// Argument: threads. Beside it the Penning–Polder curve at the same angles and the ratio
// of the mean Takagi–Taupin time to it.
void BM_TakagiTaupinB1(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) return state.SkipWithError("could not prepare the run");
  const auto options = pooled(takagi_taupin::SolveOptions{.threads = static_cast<unsigned>(state.range(0))});
  std::size_t unconverged = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(p.setting, p.theta_urad, options);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unconverged = curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  per_point(state, p.theta_urad.size());
  const double pp = penning_polder_seconds(p.derived, p.y);
  state.counters["pp_us"] = pp * 1e6;
  state.counters["x_pp"] = seconds / static_cast<double>(state.iterations()) / pp;
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
}
BENCHMARK(BM_TakagiTaupinB1)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Variant {
  const char* label;
  model::Setup setup;
};
// B1 is the program's default setup.
const Variant variants[] = {
    {"B1", {}},
    {"B1 R 1 m", {.radius_m = 1.0}},
    {"B1 5 mm", {.thickness_mm = 5.0}},
    {"B1 unpolarized", {.polarization = 3}},
    {"B1 flat", {.radius_m = 0.0}},
    {"50 keV R 24 m asym 40 1 mm",
     {.photon_energy_eV = 50000.0, .radius_m = 24.0, .asymmetry_deg = 40.0, .thickness_mm = 1.0}},
};

struct VariantCurves {
  takagi_taupin::Setting setting;
  std::vector<double> theta_urad;
  model::Derived derived;
  std::vector<double> y;  // the same angles in the Penning–Polder variable
  bool ok = false;
};

VariantCurves prepare(const model::Setup& setup) {
  VariantCurves v;
  const auto c = model::load_crystal(crystal.string());
  if (!c) return v;
  const auto d = model::derive(*c, setup);
  if (!d) return v;
  v.derived = *d;
  const auto theta = model::takagi_taupin_range(v.derived, 2001, {.threads = 1});
  const auto setting = model::takagi_taupin_setting(v.derived);
  if (!theta || !setting) return v;
  v.theta_urad = *theta;
  v.setting = *setting;
  for (double t : v.theta_urad) v.y.push_back(model::y_from_theta_urad(v.derived, t));
  v.ok = true;
  return v;
}

// Argument: the variant. One thread.
void BM_TakagiTaupinSetting(benchmark::State& state) {
  const Variant& variant = variants[state.range(0)];
  state.SetLabel(variant.label);
  const VariantCurves v = prepare(variant.setup);
  if (!v.ok) return state.SkipWithError("could not prepare the setting");
  const takagi_taupin::SolveOptions options{.threads = 1};
  std::size_t unconverged = 0;
  double fastest = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(v.setting, v.theta_urad, options);
    fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    unconverged = curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  const double pp = penning_polder_seconds(v.derived, v.y);
  state.counters["pp_us"] = pp * 1e6;
  state.counters["fastest_ms"] = fastest * 1e3;
  state.counters["x_pp"] = fastest / pp;  // the fastest against the fastest
}
BENCHMARK(BM_TakagiTaupinSetting)
    ->DenseRange(0, static_cast<int>(std::size(variants)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// B1 over its automatic range of 2001 points on the bench's kept threads. Argument: threads;
// the figures to set side by side are 1, 8 and every core.
void BM_TakagiTaupinB1Threads(benchmark::State& state) {
  static const VariantCurves v = prepare(variants[0].setup);
  if (!v.ok) return state.SkipWithError("could not prepare the setting");
  const auto options = pooled(takagi_taupin::SolveOptions{.threads = static_cast<unsigned>(state.range(0))});
  std::size_t unconverged = 0;
  for (auto _ : state) {
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(v.setting, v.theta_urad, options);
    unconverged = curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  per_point(state, v.theta_urad.size());
}
BENCHMARK(BM_TakagiTaupinB1Threads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The plate's own compliance against today's isotropic plate, one thread, on the same setup.
// The isotropic body through the anisotropic code gives today's curve with the same depth steps,
// free and held: the cost of the code path alone. Silicon's compliance for the Si 111 cut about
// [1 -1 0], free and held, gives other curves, whose depth steps may differ.
enum class PlateKind { today_free, isotropic_free, today_suppressed, isotropic_held, silicon_free, silicon_held };

void BM_TakagiTaupinB1Plate(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) return state.SkipWithError("could not prepare the run");
  takagi_taupin::Setting s = p.setting;
  const auto kind = static_cast<PlateKind>(state.range(0));
  const auto held = [](PlateKind k) {
    return k == PlateKind::today_suppressed || k == PlateKind::isotropic_held || k == PlateKind::silicon_held;
  };
  if (held(kind)) s.holding = takagi_taupin::Holding::held;
  const takagi_taupin::Holding holding = held(kind) ? takagi_taupin::Holding::held : takagi_taupin::Holding::free;
  if (kind == PlateKind::isotropic_free || kind == PlateKind::isotropic_held) {
    s.elasticity = takagi_taupin::Elasticity{takagi_taupin::isotropic_compliance(s.poisson_ratio), holding};
  } else if (kind == PlateKind::silicon_free || kind == PlateKind::silicon_held) {
    const model::Plate plate{.material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}, .holding = holding};
    const auto setting = model::takagi_taupin_setting(p.derived, plate);
    if (!setting) return state.SkipWithError(setting.error().message.c_str());
    s = *setting;
  }
  std::size_t unconverged = 0;
  for (auto _ : state) {
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(s, p.theta_urad, {.threads = 1});
    unconverged = curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  per_point(state, p.theta_urad.size());
  // The depth steps an angle walked alone takes (B1 is s-polarized), counted once outside the
  // timing: a plate whose strain varies faster through the depth takes more. The curve itself
  // goes through its shared tables (takagi_taupin/depth_tables.h), whose cost follows the same
  // strain, so its time is no longer per step.
  std::size_t slabs = 0;
  for (double t : p.theta_urad)
    slabs +=
        takagi_taupin::solve_point(s, t * 1e-6, takagi_taupin::polarization_factor(false, s.bragg_angle_rad + t * 1e-6),
                                   takagi_taupin::SolveOptions{}.tolerance)
            .slabs;
  state.counters["walked_slabs_per_point"] = static_cast<double>(slabs) / static_cast<double>(p.theta_urad.size());
}
// 0 today free, 1 isotropic compliance free, 2 today suppressed, 3 isotropic compliance held,
// 4 Si free, 5 Si held.
BENCHMARK(BM_TakagiTaupinB1Plate)->ArgName("plate")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// A bent analyser in reflection: Si 660 at 9.83 keV (θB 80.2°), 0.15 mm, radius 1 m, the shared peer
// curve G3, 2001 points over its tail-checked range, against B1's curve of 1989 points, both on one
// thread and timed in turn in each iteration: the time per point of each, and their ratio.
void BM_TakagiTaupinBraggAnalyser(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) return state.SkipWithError("could not prepare the run");
  const fs::path g3 = fs::path(BENDOSCOPE_SOURCE_DIR) / "tests/takagi_taupin/fixtures/G3_pytte_si660_analyser.txt";
  const takagi_taupin::Setting s = takagi_taupin::testing::read_bragg_peer_curve(g3.string()).setting;
  const std::vector<double> angles =
      takagi_taupin::range_grid(takagi_taupin::tail_checked_range(s, takagi_taupin::default_tolerance, 1),
                                takagi_taupin::default_range_points);
  const takagi_taupin::SolveOptions options{.threads = 1};
  std::size_t unconverged = 0;
  double bragg = 1e300, laue = 1e300;  // the fastest of each, per point
  const auto seconds_per_point = [&](const takagi_taupin::Setting& setting, const std::vector<double>& x) {
    const auto start = std::chrono::steady_clock::now();
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(setting, x, options);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unconverged += curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
    return t / static_cast<double>(x.size());
  };
  for (auto _ : state) {
    bragg = std::min(bragg, seconds_per_point(s, angles));
    laue = std::min(laue, seconds_per_point(p.setting, p.theta_urad));
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  state.counters["bragg_us_per_point"] = bragg * 1e6;
  state.counters["b1_us_per_point"] = laue * 1e6;
  state.counters["x_b1"] = bragg / laue;  // at most 2 is the aim
}
BENCHMARK(BM_TakagiTaupinBraggAnalyser)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
