// The B1 setting (Si 111, 33.169 keV, radius 12.98 m, asymmetry 63.78°, 0.7 mm, s, 1989
// points): the Penning–Polder curve of the run's compute path, and the Takagi–Taupin curve
// on the same incident-angle axis, single-threaded and across threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run/curve.h"
#include "run/run_state.h"
#include "model/model.h"
#include "takagi_taupin/from_run.h"
#include "takagi_taupin/solver.h"

namespace {

namespace fs = std::filesystem;

const fs::path crystal = fs::path(BENDOSCOPE_SOURCE_DIR) / "examples" / "Si111.crystal";

// The run state up to the first curve point, with B1's scan: NTOT = 1988.
struct Prepared {
  run::RunState s;
  std::vector<double> theta_urad;  // the Penning–Polder curve's incident deviation
  takagi_taupin::Setting setting;
  bool ok = false;
};

Prepared& prepared() {
  static Prepared p = [] {
    Prepared r;
    const model::Result<model::Crystal> loaded = model::load_crystal(crystal.string());
    if (!loaded) return r;
    const model::Result<model::Derived> derived = model::derive(*loaded, model::Setup{});
    if (!derived) return r;
    const model::Derived& d = *derived;
    run::Parameters& par = r.s.parameters;
    par.y_min = -42.202696126393256;
    par.y_max = 40.674577335613115;
    par.y_step = 0.0417;
    par.thickness = d.thickness_m;
    par.radius = d.radius_m;
    r.s.NTOT = run::point_count(par.y_min, par.y_max, par.y_step);
    r.s.crystal = d.crystal;
    r.s.geometry = d.geometry;
    r.s.model = d.penning_polder;
    run::clear_curve(r.s.curve, r.s.NTOT);
    for (std::int32_t i = 1; i <= r.s.NTOT + 1; ++i)
      r.theta_urad.push_back(run::compute_point(r.s.curve, i, par, r.s.geometry, r.s.model)[0] * 1000.0);
    const auto complex = [](const numeric::Complex& z) { return std::complex<double>(z.re, z.im); };
    const model::CrystalValues& c = d.crystal;
    r.setting = takagi_taupin::setting_from_run({.PSI_0 = complex(c.PSI_0),
                                                 .PSI_H = complex(c.PSI_H),
                                                 .PSI_HBAR = complex(c.PSI_HBAR),
                                                 .LAMBDA = d.geometry.LAMBDA,
                                                 .D_SPACING = c.D_SPACING,
                                                 .TETAB = d.geometry.TETAB,
                                                 .ALPHA = d.geometry.ALPHA,
                                                 .thickness_m = d.thickness_m,
                                                 .radius_m = d.radius_m,
                                                 .poisson_ratio = d.setup.poisson_ratio,
                                                 .polarization = d.setup.polarization});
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
  run::RunState& s = p.s;
  for (auto _ : state) {
    run::clear_curve(s.curve, s.NTOT);
    for (std::int32_t i = 1; i <= s.NTOT + 1; ++i)
      benchmark::DoNotOptimize(run::compute_point(s.curve, i, s.parameters, s.geometry, s.model));
  }
  per_point(state, p.theta_urad.size());
}
BENCHMARK(BM_PenningPolderB1)->Unit(benchmark::kMicrosecond);

// Argument: threads.
void BM_TakagiTaupinB1(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) return state.SkipWithError("could not prepare the run");
  const takagi_taupin::SolveOptions options{.threads = static_cast<unsigned>(state.range(0))};
  std::size_t unconverged = 0;
  for (auto _ : state) {
    const takagi_taupin::Curve curve = takagi_taupin::solve_curve(p.setting, p.theta_urad, options);
    unconverged = curve.unconverged;
    benchmark::DoNotOptimize(curve.diffracted.data());
  }
  if (unconverged != 0) state.SkipWithError("points did not converge");
  per_point(state, p.theta_urad.size());
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
}
BENCHMARK(BM_TakagiTaupinB1)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
