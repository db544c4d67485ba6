// Every energy of a Takagi–Taupin energy curve, carried across the tables that its energies
// share, within its tolerance of that energy's own setup walked alone through the whole depth
// to a tolerance a thousand times tighter: over a spread of the range grid's settings, across
// an absorption edge, and across the kinks of an extra attenuation's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/range_grid.h"
#include "requests/energy_curve.h"
#include "takagi_taupin/solver.h"

namespace {

// Unoptimized or instrumented builds run a few of the settings with fewer energies each.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int every_nth_setting = 1201;
constexpr long long points = 301;
#else
constexpr int every_nth_setting = 197;
constexpr long long points = 801;
#endif

struct Walked {
  std::vector<double> diffracted, transmission;
};

// Each energy's setup derived at it and solved at its Δθ alone, through the whole depth, to a
// thousandth of the tolerance, or a hundredth where a walk cannot hold that (far from the
// Bragg condition in a thick plate); on a few threads.
Walked walked(const model::Crystal& crystal, const model::Setup& setup, const model::EnergyCurve& c,
              const model::EnergyCurveOptions& o, double tolerance) {
  const std::size_t n = c.size();
  Walked w{std::vector<double>(n), std::vector<double>(n)};
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      model::Setup at = setup;
      at.photon_energy_eV = c.energy_eV[i];
      const model::Derived d = model::derive(crystal, at, o.solve.attenuation).value();
      const takagi_taupin::Setting s = model::takagi_taupin_setting(d).value();
      const double dtheta = c.theta_urad[i] * 1e-6, theta = s.bragg_angle_rad + dtheta;
      std::vector<bool> states;
      if (s.polarization != takagi_taupin::Polarization::p) states.push_back(false);
      if (s.polarization != takagi_taupin::Polarization::s) states.push_back(true);
      double r = 0.0, t = 0.0;
      for (bool p : states) {
        const double C = takagi_taupin::polarization_factor(p, theta);
        takagi_taupin::PointSolution one = takagi_taupin::solve_point(s, dtheta, C, tolerance / 1000);
        if (!one.converged) one = takagi_taupin::solve_point(s, dtheta, C, tolerance / 100);
        r += one.value.diffracted / static_cast<double>(states.size());
        t += one.value.transmission / static_cast<double>(states.size());
      }
      w.diffracted[i] = r;
      w.transmission[i] = t;
    }
  };
  std::vector<std::jthread> pool;
  for (int k = 0; k < 8; ++k) pool.emplace_back(work);
  return w;
}

// The energies of the curve more than its tolerance off, each reported while there are few.
int points_out(const model::Crystal& crystal, const model::Setup& setup, model::EnergyCurveOptions o,
               const std::string& what) {
  o.solve.theory = model::Theory::takagi_taupin;
  o.solve.points = points;
  const std::vector<double> energies = model::energy_range(crystal, setup, o).value();
  int out = 0;
  for (const double tolerance : {1e-7, 1e-5}) {
    o.solve.tolerance = tolerance;
    const model::EnergyCurve c = model::energy_curve(crystal, setup, energies, o).value();
    const Walked truth = walked(crystal, setup, c, o, tolerance);
    EXPECT_EQ(c.unconverged, 0u) << what;
    for (std::size_t i = 0; i < c.size(); ++i) {
      const double off = std::max(std::fabs(c.takagi_taupin_diffracted[i] - truth.diffracted[i]),
                                  std::fabs(c.takagi_taupin_transmission[i] - truth.transmission[i]));
      if (!(off <= tolerance) && ++out <= 10)
        ADD_FAILURE() << what << " at " << c.energy_eV[i] << " eV, tolerance " << tolerance << ": off by " << off;
    }
  }
  return out;
}

// Crystal x energy x radius x asymmetry x thickness x polarization, every value of each
// taken by some setting, each over its automatic energy range.
TEST(EnergyCurveTolerance, EveryEnergyWithinItsToleranceOfItsOwnWholeWalk) {
  int index = 0, settings = 0, out = 0;
  const std::vector<model::Setup> setups = range_grid::setups();
  for (const std::string& name : range_grid::crystals) {
    const model::Crystal crystal = model::load_crystal(range_grid::crystal_path(name)).value();
    for (model::Setup setup : setups) {
      if (index++ % every_nth_setting != 0) continue;
      if (++settings % 3 == 0) setup.polarization = 3;  // unpolarized: both states share their own tables
      out += points_out(crystal, setup, {}, range_grid::describe(name, setup));
    }
  }
  EXPECT_GE(settings, 3);
  EXPECT_EQ(out, 0);
}

// Between the energies of a table its values are linear (the crystal file's f' and f'') or
// log-log (an extra attenuation): their slope jumps at each one, which tables interpolating
// across would miss (with one set of tables over the band, Ge was 1.6e-6 off at a tolerance
// of 1e-7 and the zigzag 4.0e-5 at 1e-5). B1 with the shipped example's tables, two of their
// energies inside its band; Ge 111 bent to 0.2 m across its K edge, eleven; B1 under an extra
// attenuation that zigzags between 100 and 3000 1/m every 40 eV; and a bent Si 111 plate in
// reflection (a Bragg case), its band across one of its file's energies.
model::EnergyCurveOptions zigzag() {
  model::EnergyCurveOptions o;
  o.solve.attenuation.attenuation = model::Attenuation::total;
  for (int k = 0; k <= 20; ++k) {
    o.solve.attenuation.extra.energy_eV.push_back(32800.0 + 40.0 * k);
    o.solve.attenuation.extra.mu_per_m.push_back(k % 2 == 0 ? 100.0 : 3000.0);
  }
  return o;
}

TEST(EnergyCurveTolerance, HeldAcrossTheKinksOfTabulatedSusceptibilities) {
  const std::string fixtures = "tests/model/fixtures/";
  struct Case {
    const char* name;
    std::string crystal;  // below the source folder
    model::Setup setup;
    model::EnergyCurveOptions options;
  };
  const Case cases[] = {
      {"B1", "examples/Si111.crystal", {}, {}},
      {"Ge 111 K edge",
       fixtures + "Ge111_K_edge.crystal",
       {.photon_energy_eV = 11100, .radius_m = 0.2, .asymmetry_deg = 50, .thickness_mm = 0.05},
       {}},
      {"B1 under a zigzag attenuation", fixtures + "Si111.crystal", {}, zigzag()},
      {"Si 111 in reflection, bent",
       fixtures + "Si111.crystal",
       {.photon_energy_eV = 20000, .radius_m = 2, .asymmetry_deg = 180, .thickness_mm = 0.3},
       {}},
  };
  for (const Case& c : cases) {
    const model::Crystal crystal = model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/" + c.crystal).value();
    EXPECT_EQ(points_out(crystal, c.setup, c.options, c.name), 0);
  }
}

}  // namespace
