// The reflectivity map's lookup: the cost per ray of a million rays of a
// Gaussian beam through a Takagi–Taupin map of 401 angles × 41 energies; and the
// build of a Takagi–Taupin map of 2001 angles × 101 energies across threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_pool.h"
#include "model/curve.h"
#include "requests/reflectivity_map.h"

namespace {

// Holds a reflectivity map together with a million random rays, and times two lookups over them,
// one for reflectivity and one for the complex exit amplitudes. The map and the rays are built
// once, on the first call of beam(), and are read-only afterwards. Each benchmark therefore
// allocates its own result arrays before timing and takes only their length from the shared data.
struct Beam {
  model::ReflectivityMap map;
  std::vector<double> glancing_rad, energy_eV, out;
};

const Beam& beam() {
  static const Beam b = [] {
    const model::Crystal crystal =
        model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/examples/Si111.crystal").value();
    const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};
    std::vector<double> theta(401), energy(41);
    model::fill_y_grid({-60, 160}, theta);
    model::fill_y_grid({49900, 50100}, energy);
    Beam made{model::reflectivity_map(crystal, setup, theta, energy).value(), {}, {}, {}};
    const double bragg = made.map.bragg_angle_rad[20];
    std::mt19937 random(1);
    std::normal_distribution<double> divergence(bragg + 50e-6, 40e-6), band(50000, 30);
    constexpr std::size_t rays = 1'000'000;
    for (std::size_t k = 0; k < rays; ++k) {
      made.glancing_rad.push_back(divergence(random));
      made.energy_eV.push_back(band(random));
    }
    made.out.resize(rays);
    return made;
  }();
  return b;
}

void BM_ReflectivityMapLookUp(benchmark::State& state) {
  const Beam& b = beam();
  std::vector<double> out(b.out.size());
  for (auto _ : state) {
    model::look_up(b.map, b.glancing_rad, b.energy_eV, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(out.size()));
  state.counters["ns_per_ray"] =
      benchmark::Counter(static_cast<double>(out.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ReflectivityMapLookUp)->Unit(benchmark::kMillisecond);

// The same rays' exit amplitudes Dh and D0: moduli and phases interpolated apart.
void BM_ReflectivityMapAmplitudes(benchmark::State& state) {
  const Beam& b = beam();
  std::vector<std::complex<double>> dh(b.out.size()), d0(b.out.size());
  for (auto _ : state) {
    model::look_up_amplitudes(b.map, b.glancing_rad, b.energy_eV, dh, d0);
    benchmark::DoNotOptimize(dh.data());
    benchmark::DoNotOptimize(d0.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(dh.size()));
  state.counters["ns_per_ray"] =
      benchmark::Counter(static_cast<double>(dh.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ReflectivityMapAmplitudes)->Unit(benchmark::kMillisecond);

const model::Crystal& silicon() {
  static const model::Crystal c =
      model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/examples/Si111.crystal").value();
  return c;
}

// Argument: threads, of the bench's kept pool; the figures to set side by side are 1, 8 and
// every core. The rows are shared out over the threads, then the last rows' points.
void BM_ReflectivityMapBuild(benchmark::State& state) {
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};
  std::vector<double> theta(2001), energy(101);
  model::fill_y_grid({-60, 160}, theta);
  model::fill_y_grid({49900, 50100}, energy);
  const model::ReflectivityMapOptions options{
      .solve = pooled(model::SolveOptions{.theory = model::Theory::takagi_taupin,
                                          .threads = static_cast<unsigned>(state.range(0))})};
  for (auto _ : state) {
    model::Result<model::ReflectivityMap> map = model::reflectivity_map(silicon(), setup, theta, energy, options);
    if (!map) return state.SkipWithError(map.error().message.c_str());
    benchmark::DoNotOptimize(map->reflectivity.data());
  }
  state.counters["points"] = static_cast<double>(theta.size() * energy.size());
}
BENCHMARK(BM_ReflectivityMapBuild)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
