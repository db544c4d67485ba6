// Every Takagi–Taupin point of the range grid's curves against the same angle walked through
// the depth alone at a thousandth of the tolerance (README.md).
//
//   tolerance-audit [--every N] [--points N] [--check-every N] [--tolerance T] [--threads N]
//
// One line a setting with a point outside the tolerance, then the counts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/defaults.h"
#include "range_grid.h"
#include "requests/requests.h"
#include "takagi_taupin/solver.h"
#include "takagi_taupin/worker_pool.h"

namespace {

namespace tt = takagi_taupin;

// Command-line settings, filled in by parse and then shared read-only by the workers. A thread
// count of zero asks main to use the hardware's own count.
struct Options {
  int every = 1;                                           // every Nth setting of the grid
  int points = static_cast<int>(model::defaults::points);  // over each automatic range
  std::size_t check_every = 1;                             // every Nth point against its walk
  double tolerance = model::defaults::tolerance;
  unsigned threads = model::defaults::threads;
};

// The result for one setting. While ok is false the setting could not be derived or given a range,
// and main leaves it out of the totals.
struct Outcome {
  bool ok = false;
  bool tables = false;
  std::size_t checked = 0, outside = 0;
  double worst = 0.0;  // of the tolerance
  double curve_s = 0.0;
};

// Solves the whole curve once at the asked tolerance, as timed work, then walks the chosen points
// again at a thousandth of it and takes those walks as the truth. Returns early, with ok still
// false, if the setting or its angles can't be had.
Outcome audit(const model::Crystal& crystal, const model::Setup& setup, const Options& o) {
  Outcome r;
  const auto d = model::derive(crystal, setup);
  if (!d) return r;
  const auto setting = model::takagi_taupin_setting(*d);
  // One thread here and in the solve below, because the parallel work is across settings. It also
  // keeps the curve timings comparable.
  const auto theta = model::takagi_taupin_range(*d, o.points, {.tolerance = o.tolerance, .threads = 1});
  if (!setting || !theta) return r;
  const tt::SolveOptions solve{.tolerance = o.tolerance, .threads = 1};
  const auto start = std::chrono::steady_clock::now();
  const tt::SharedDepth shared = tt::shared_depth(*setting, *theta, solve);
  const tt::Curve curve = tt::solve_curve(*setting, *theta, solve, shared);
  r.curve_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.tables = !shared.tables[0].empty();
  for (std::size_t i = 0; i < theta->size(); i += o.check_every) {
    // The range is in microradians, so 250 becomes 0.00025 rad before it is added to the Bragg
    // angle.
    const double dtheta_rad = (*theta)[i] * 1e-6, angle = setting->bragg_angle_rad + dtheta_rad;
    const bool p_alone = setting->polarization == tt::Polarization::p;
    // This walk is p only when the setting asks for p alone. An unpolarized setting gets its p
    // walk below, and the truth is the mean of the two intensities.
    const tt::PointSolution first =
        tt::solve_point(*setting, dtheta_rad, tt::polarization_factor(p_alone, angle), o.tolerance / 1000);
    tt::Intensities truth = first.value;
    if (setting->polarization == tt::Polarization::unpolarized) {
      const tt::PointSolution p =
          tt::solve_point(*setting, dtheta_rad, tt::polarization_factor(true, angle), o.tolerance / 1000);
      truth = {(truth.diffracted + p.value.diffracted) / 2, (truth.transmission + p.value.transmission) / 2};
    }
    const double off = std::max(std::fabs(curve.diffracted[i] - truth.diffracted),
                                std::fabs(curve.transmission[i] - truth.transmission));
    ++r.checked;
    // Negated so that a NaN difference counts as outside; a plain greater-than would let it pass.
    if (!(off <= o.tolerance)) ++r.outside;
    // With a tolerance of 1e-4, a difference of 2.5e-4 gives 2.5. Non-finite differences are
    // skipped, so a setting can have points outside and still show a worst of 0.
    if (std::isfinite(off)) r.worst = std::max(r.worst, off / o.tolerance);
  }
  r.ok = true;
  return r;
}

// Reads key and value pairs. Counts are clamped, so text that atoi reads as 0 becomes the minimum.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--every") o.every = std::max(1, std::atoi(value));
    else if (key == "--points") o.points = std::max(2, std::atoi(value));
    else if (key == "--check-every") o.check_every = static_cast<std::size_t>(std::max(1, std::atoi(value)));
    else if (key == "--tolerance") o.tolerance = std::atof(value);
    else if (key == "--threads") o.threads = static_cast<unsigned>(std::max(0, std::atoi(value)));
    else return false;
  }
  // An odd argc means every key had a value. With "--every 5 --points", argc is 4, the loop stops
  // before the last key, and this rejects it.
  return argc % 2 == 1 && o.tolerance > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tolerance-audit [--every N] [--points N] [--check-every N] [--tolerance T] [--threads N]\n");
    return 2;
  }
  struct Job {
    // Index into both the loaded crystals and range_grid::crystals, which keep the same order
    // because one failed load ends the program.
    std::size_t crystal;
    model::Setup setup;
  };
  std::vector<model::Crystal> crystals;
  for (const std::string& name : range_grid::crystals) {
    auto c = model::load_crystal(range_grid::crystal_path(name));
    if (!c) {
      std::fprintf(stderr, "%s\n", c.error().message.c_str());
      return 1;
    }
    crystals.push_back(std::move(c).value());
  }
  std::vector<Job> jobs;
  // Runs on across crystals. With 10 setups each and every 4, the first crystal gives setups 0, 4
  // and 8, the second 2 and 6.
  int index = 0;
  for (std::size_t k = 0; k < crystals.size(); ++k)
    for (const model::Setup& s : range_grid::setups())
      if (index++ % o.every == 0) jobs.push_back({k, s});
  // Sized before the workers start, so each writes its own slot without a lock.
  std::vector<Outcome> out(jobs.size());
  std::atomic<std::size_t> next{0};
  std::mutex print;
  const auto work = [&] {
    // The atomic add hands each job to one worker; a worker stops once its index passes the end.
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      out[i] = audit(crystals[jobs[i].crystal], jobs[i].setup, o);
      if (out[i].outside > 0) {
        const std::lock_guard<std::mutex> hold(print);
        std::printf("%s: %zu of %zu points outside, worst %.3g of the tolerance\n",
                    range_grid::describe(range_grid::crystals[jobs[i].crystal], jobs[i].setup).c_str(), out[i].outside,
                    out[i].checked, out[i].worst);
      }
    }
  };
  {
    const unsigned n = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
    takagi_taupin::WorkerPool pool(n);
    pool.run(n, work);
  }
  std::size_t settings = 0, with_tables = 0, checked = 0, outside = 0, settings_outside = 0;
  // Sums of per-curve times over all workers, so they can exceed the time the run took.
  double worst = 0.0, tables_s = 0.0, walks_s = 0.0;
  for (const Outcome& r : out) {
    if (!r.ok) continue;
    ++settings;
    with_tables += r.tables;
    checked += r.checked;
    outside += r.outside;
    settings_outside += r.outside > 0;
    worst = std::max(worst, r.worst);
    (r.tables ? tables_s : walks_s) += r.curve_s;
  }
  std::printf(
      "%zu settings (%zu through the tables), %d points each, tolerance %g: %zu of %zu points checked "
      "outside, in %zu settings; the worst %.3g of the tolerance\n",
      settings, with_tables, o.points, o.tolerance, outside, checked, settings_outside, worst);
  std::printf("curves: %.1f s through the tables, %.1f s walked alone (one thread each)\n", tables_s, walks_s);
  return 0;
}
