// B1's Takagi–Taupin energy curve of 2001 energies over its own range against its angle
// curve of as many points over its own range, one thread, timed in the same run, with the
// ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_pool.h"
#include "requests/requests.h"

namespace {

constexpr int points = 2001;

struct B1 {
  model::Crystal crystal;
  model::Derived derived;
  std::vector<double> energies, theta_urad;
};

const B1* b1() {
  static const B1* f = []() -> const B1* {
    auto c = model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/examples/Si111.crystal");
    if (!c) return nullptr;
    auto d = model::derive(*c, model::Setup{});
    if (!d) return nullptr;
    const model::EnergyCurveOptions o{
        .solve = pooled(model::SolveOptions{.theory = model::Theory::takagi_taupin, .points = points, .threads = 1})};
    auto energies = model::energy_range(*c, model::Setup{}, o);
    auto theta = model::takagi_taupin_range(*d, points, {.threads = 1});
    if (!energies || !theta) return nullptr;
    return new B1{*c, *d, *energies, *theta};
  }();
  return f;
}

// The fastest of a few angle curves: the reference the energy curve is set beside.
double angle_curve_seconds(const B1& f) {
  double best = 1e300;
  for (int rep = 0; rep < 5; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(model::takagi_taupin_curve(f.derived, f.theta_urad, {.threads = 1}));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_EnergyCurveB1(benchmark::State& state) {
  const B1* f = b1();
  if (f == nullptr) return state.SkipWithError("could not prepare B1");
  const model::EnergyCurveOptions o{
      .solve = pooled(model::SolveOptions{.theory = model::Theory::takagi_taupin, .points = points, .threads = 1})};
  double fastest = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    model::Result<model::EnergyCurve> c = model::energy_curve(f->crystal, model::Setup{}, f->energies, o);
    fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!c) return state.SkipWithError(c.error().message.c_str());
    benchmark::DoNotOptimize(c->takagi_taupin_diffracted.data());
  }
  const double angle = angle_curve_seconds(*f);
  state.counters["fastest_ms"] = fastest * 1e3;
  state.counters["angle_ms"] = angle * 1e3;
  state.counters["x_angle"] = fastest / angle;
}
BENCHMARK(BM_EnergyCurveB1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
