// The Takagi–Taupin tails audited over random settings: what the automatic range's
// points, and the summary with its tails, hold of a curve's integral, against a
// reference solved far beyond the range (README.md).
//
//   tail-audit FIXTURES [--seed N] [--count N] [--threads N] [--points N]
//
// FIXTURES: tests/model/fixtures/theory_study. One line a setting, then the counts.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/defaults.h"
#include "requests/requests.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/solver.h"
#include "takagi_taupin/worker_pool.h"

namespace {

namespace tt = takagi_taupin;

const char* const crystals[] = {"Si_1_1_1", "Si_2_2_0", "Si_3_3_3",      "Si_4_0_0",      "Ge_1_1_1",
                                "Ge_2_2_0", "Ge_3_3_3", "Diamond_1_1_1", "Diamond_2_2_0", "Diamond_3_3_3"};

struct Pick {
  int crystal = 0;
  model::Setup setup;
};

// The diffracted fraction's integral from far below up to each angle of `x`.
struct Reference {
  std::vector<double> x, below;
  double total = 0.0;
  double at(double angle) const {
    if (angle <= x.front()) return below.front();
    if (angle >= x.back()) return below.back();
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), angle) - x.begin());
    const double f = (angle - x[i - 1]) / (x[i] - x[i - 1]);
    return below[i - 1] + f * (below[i] - below[i - 1]);
  }
};

// Directly on a fine grid over the resonance and 16 Darwin widths either side (steps of
// an eighth of a Darwin width and a third of a fringe, at most 20001 points); beyond,
// each point the mean of three a third of a fringe apart, which is the fringes' mean,
// at steps growing by 5 % out to 300 widths of that grid or to the window's edge; past
// 300 widths, the 1/Δθ² law of the last mean.
Reference reference(const tt::Setting& s) {
  const tt::LaueWindow w = tt::laue_window(s);
  const double hair = 1e-9 * (w.last_urad - w.first_urad);
  const double low = w.first_urad + hair, high = w.last_urad - hair;
  const tt::Range base = tt::automatic_range(s);
  const double darwin = tt::darwin_width_urad(s), fringe = tt::fringe_urad(s);
  const double a = std::max(low, base.first_urad - 8 * darwin), b = std::min(high, base.last_urad + 8 * darwin);
  const std::size_t n =
      std::min<std::size_t>(20001, static_cast<std::size_t>((b - a) / std::min(darwin / 8, fringe / 3)) + 2);
  std::vector<double> grid(n);
  for (std::size_t i = 0; i < n; ++i) grid[i] = std::lerp(a, b, static_cast<double>(i) / static_cast<double>(n - 1));
  const double step = (b - a) / static_cast<double>(n - 1);
  const tt::Curve centre = tt::solve_curve(s, grid, {.threads = 1});
  const double middle = (a + b) / 2, far = 300 * (b - a);
  struct Side {
    std::vector<double> x, v;
    double beyond = 0.0;
  };
  auto side = [&](double edge, double out, double limit) {
    Side r;
    double d = step;
    for (; d < far; d += std::max(step, 0.05 * d)) {
      const double x = edge + out * d;
      if (!(out * (limit - x) > fringe)) break;
      const tt::Curve c =
          tt::solve_curve(s, std::vector<double>{x, x + out * fringe / 3, x + out * 2 * fringe / 3}, {.threads = 1});
      double sum = 0.0;
      int count = 0;
      for (double v : c.diffracted)
        if (std::isfinite(v)) sum += v, ++count;
      if (count > 0) r.x.push_back(x), r.v.push_back(sum / count);
    }
    if (!r.x.empty() && d >= far) {
      const double u = std::fabs(r.x.back() - middle);
      r.beyond = r.v.back() * u * u * (1 / u - 1 / std::fabs(limit - middle));
    }
    return r;
  };
  const Side below = side(a, -1, low), above = side(b, 1, high);
  std::vector<double> x, v;
  for (std::size_t i = below.x.size(); i-- > 0;) x.push_back(below.x[i]), v.push_back(below.v[i]);
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(centre.diffracted[i])) x.push_back(grid[i]), v.push_back(centre.diffracted[i]);
  for (std::size_t i = 0; i < above.x.size(); ++i) x.push_back(above.x[i]), v.push_back(above.v[i]);
  Reference r{x, std::vector<double>(x.size(), below.beyond)};
  for (std::size_t i = 1; i < x.size(); ++i) r.below[i] = r.below[i - 1] + (x[i] - x[i - 1]) * (v[i] + v[i - 1]) / 2;
  r.total = r.below.back() + above.beyond;
  return r;
}

struct Audit {
  std::string line;
  double points_loss = 0, tails_loss = 0, old_summary_error = 0, summary_error = 0;  // fractions
  bool ok = false;
  // What the summary says and the tails cannot hold: a run beyond the curve where the Bragg
  // condition is met again, or a peak too near zero for the tolerance to resolve.
  bool met_again = false, unresolved = false;
  // Points solved to the tolerance (absolute) leave the integral uncertain by up to the
  // tolerance times the range: half a percent of it is above that.
  bool resolved = false;
};

Audit audit(const model::Crystal& crystal, const char* name, const model::Setup& setup, int points) {
  Audit r;
  const model::Derived d = model::derive(crystal, setup).value();
  const tt::Setting s = model::takagi_taupin_setting(d).value();
  const model::TakagiTaupinOptions options{.threads = 1};
  const auto theta = model::takagi_taupin_range(d, points, options);
  if (!theta) {
    r.line = std::string(name) + ": " + theta.error().message;
    return r;
  }
  const model::TakagiTaupinCurve curve = model::takagi_taupin_curve(d, *theta, options).value();
  const model::Summary summary = model::summarize(curve, d);
  for (const std::string& w : summary.warnings) {
    r.met_again = r.met_again || w.find("met again") != std::string::npos;
    r.unresolved = r.unresolved || w.find("not resolved") != std::string::npos;
  }
  const Reference ref = reference(s);
  const double inside = ref.at(theta->back()) - ref.at(theta->front());
  r.points_loss = 1 - inside / ref.total;
  r.tails_loss = 1 - (inside + summary.tails_urad) / ref.total;
  r.old_summary_error = (summary.integrated_urad - summary.tails_urad) / ref.total - 1;
  r.summary_error = summary.integrated_urad / ref.total - 1;
  r.ok = true;
  r.resolved = 0.005 * ref.total > options.tolerance * (theta->back() - theta->front());
  char text[640];
  std::snprintf(
      text, sizeof text,
      "%-13s E %6.0f eV pol %d R %7.3f m asym %6.2f deg t %5.3f mm | darwin %.3g fringe %.3g urad | range %.4g urad"
      " | integral %.6g urad | lost by the points %+.3f %%, with the tails %+.3f %% | summary %+.3f %%, before"
      " its tails %+.3f %%%s%s",
      name, setup.photon_energy_eV, setup.polarization, setup.radius_m, setup.asymmetry_deg, setup.thickness_mm,
      tt::darwin_width_urad(s), tt::fringe_urad(s), theta->back() - theta->front(), ref.total, 100 * r.points_loss,
      100 * r.tails_loss, 100 * r.summary_error, 100 * r.old_summary_error, r.met_again ? " | met again beyond" : "",
      r.unresolved ? " | not resolved" : "");
  r.line = text;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tail-audit FIXTURES [--seed N] [--count N] [--threads N] [--points N]\n");
    return 2;
  }
  unsigned long seed = 16;
  int count = 200, threads = 8, points = static_cast<int>(model::defaults::points);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (flag == "--seed") seed = static_cast<unsigned long>(value);
    else if (flag == "--count") count = static_cast<int>(value);
    else if (flag == "--threads") threads = static_cast<int>(value);
    else if (flag == "--points") points = static_cast<int>(value);
  }
  std::vector<model::Crystal> loaded;
  for (const char* c : crystals) {
    auto crystal = model::load_crystal(std::string(argv[1]) + "/" + c + ".crystal");
    if (!crystal) {
      std::fprintf(stderr, "%s\n", crystal.error().message.c_str());
      return 1;
    }
    loaded.push_back(*crystal);
  }
  // Si, Ge and diamond in low and high orders, 20-90 keV, R 0.5-100 m and t 0.1-5 mm
  // evenly in their logarithms, α 5-175°, σ or π; settings the solver refuses are drawn again.
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Pick> picks;
  while (static_cast<int>(picks.size()) < count) {
    Pick p;
    p.crystal = std::min(9, static_cast<int>(u(random) * 10));
    p.setup.photon_energy_eV = 20000 + 70000 * u(random);
    p.setup.radius_m = 0.5 * std::pow(200.0, u(random));
    p.setup.thickness_mm = 0.1 * std::pow(50.0, u(random));
    p.setup.asymmetry_deg = 5 + 170 * u(random);
    p.setup.polarization = u(random) < 0.5 ? 1 : 2;
    const auto d = model::derive(loaded[static_cast<std::size_t>(p.crystal)], p.setup);
    if (!d) continue;
    const auto s = model::takagi_taupin_setting(*d);
    if (s && !tt::laue_window(*s).empty()) picks.push_back(p);
  }
  std::vector<Audit> audits(picks.size());
  std::atomic<std::size_t> next{0};
  takagi_taupin::WorkerPool pool(static_cast<unsigned>(std::max(1, threads)));
  pool.run(pool.threads(), [&] {
    for (std::size_t i; (i = next++) < picks.size();)
      audits[i] =
          audit(loaded[static_cast<std::size_t>(picks[i].crystal)], crystals[picks[i].crystal], picks[i].setup, points);
  });
  for (std::size_t i = 0; i < audits.size(); ++i) std::printf("%3zu %s\n", i, audits[i].line.c_str());
  auto tally = [&](const char* what, double Audit::*field, double sign) {
    int over_half = 0, over_one = 0;
    double worst = 0.0;
    for (const Audit& a : audits)
      if (a.ok && !a.met_again && !a.unresolved) {
        const double v = sign * a.*field * 100;
        over_half += std::fabs(v) > 0.5;
        over_one += std::fabs(v) > 1.0;
        if (std::fabs(v) > std::fabs(worst)) worst = v;
      }
    std::printf("%-34s off by more than 0.5 %%: %3d, more than 1 %%: %3d, worst %+.3f %%\n", what, over_half, over_one,
                worst);
  };
  int met_again = 0, unresolved = 0, unresolved_unsaid = 0;
  for (const Audit& a : audits)
    if (a.ok) {
      met_again += a.met_again;
      unresolved += a.unresolved;
      unresolved_unsaid += !a.resolved && !a.unresolved && !a.met_again;
    }
  std::printf(
      "seed %lu, %zu settings, %d points; set apart, as their summaries say: %d with a run met again beyond"
      " the curve, %d not resolved by the tolerance; of the others, %d have an integral the tolerance does"
      " not resolve to 0.5 %%\n",
      seed, audits.size(), points, met_again, unresolved, unresolved_unsaid);
  tally("the range's points", &Audit::points_loss, -1);
  tally("the range's points and the tails", &Audit::tails_loss, -1);
  tally("the summary before its tails", &Audit::old_summary_error, 1);
  tally("the summary", &Audit::summary_error, 1);
}
