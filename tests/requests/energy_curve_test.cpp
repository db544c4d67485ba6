// The curve in photon energy at a fixed glancing angle: against the angle
// curve mapped by dE = +E dtheta / tan(theta_B) where the susceptibilities
// barely change over the band, away from it over a very wide band and across
// an absorption edge, its range, its options and its errors.
#include "requests/energy_curve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "model/curve.h"
#include "model/summary.h"

namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/";

const model::Crystal& crystal(const std::string& name) {
  static std::map<std::string, model::Crystal> loaded;  // its references stay valid
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;
  return loaded.emplace(name, model::load_crystal(fixtures + name).value()).first->second;
}

using model::Theory;

model::EnergyCurveOptions options_for(Theory t) {
  model::EnergyCurveOptions o;
  o.solve.theory = t;
  o.solve.threads = 4;
  return o;
}

model::EnergyCurveOptions with_points(model::EnergyCurveOptions o, long long points) {
  o.solve.points = points;
  return o;
}

// The figures of the energy curve and of the angle curve mapped linearly.
struct Comparison {
  model::EnergySummary energy;
  double fwhm_eV = 0, integrated_eV = 0, centroid_eV = 0;  // of the angle curve, mapped
  double end_share = 0;                                    // the larger end of the energy curve over its peak
};

Comparison compare(const std::string& file, const model::Setup& setup, Theory theory, int points = 801) {
  const model::Crystal& c = crystal(file);
  const model::EnergyCurveOptions o = options_for(theory);
  const std::vector<double> energies = model::energy_range(c, setup, with_points(o, points)).value();
  const model::EnergyCurve e = model::energy_curve(c, setup, energies, o).value();
  Comparison r;
  r.energy = model::summarize_energy(e, theory);
  const std::vector<double>& values = theory == Theory::penning_polder ? e.total : e.takagi_taupin_diffracted;
  r.end_share = std::max(values.front(), values.back()) / r.energy.peak;

  const model::Derived d = model::derive(c, setup).value();
  model::Summary angle;
  if (theory == Theory::penning_polder) {
    angle = model::summarize(model::curve_at(d, model::automatic_y_range(d, points)), d);
  } else {
    const model::TakagiTaupinOptions tt{.threads = 4};
    const std::vector<double> theta = model::takagi_taupin_range(d, points, tt).value();
    angle = model::summarize(model::takagi_taupin_curve(d, theta, tt).value(), d);
  }
  // The mapping is linear, so it maps widths and integrals by its slope.
  const double slope = model::energy_deviation_eV(d, 1.0);
  r.fwhm_eV = angle.fwhm_urad * slope;
  r.integrated_eV = angle.integrated_urad * slope;
  r.centroid_eV = model::energy_deviation_eV(d, angle.centroid_urad);
  return r;
}

struct Setting {
  const char* crystal;
  model::Setup setup;
};

// Bands of 0.1–0.3 % of the energy, far from edges.
const Setting narrow[] = {
    {"Si111.crystal", {.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1}},
    {"Si111.crystal",
     {.photon_energy_eV = 20000, .polarization = 2, .radius_m = 5, .asymmetry_deg = 70, .thickness_mm = 1}},
};

TEST(EnergyCurve, NarrowBandIsTheAngleCurveMappedWithAPositiveSign) {
  for (const Setting& s : narrow)
    for (Theory theory : {Theory::penning_polder, Theory::takagi_taupin}) {
      SCOPED_TRACE(std::to_string(s.setup.photon_energy_eV) + (theory == Theory::penning_polder ? " PP" : " TT"));
      const Comparison r = compare(s.crystal, s.setup, theory);
      EXPECT_NEAR(r.energy.fwhm_eV / r.fwhm_eV, 1.0, 0.01);
      EXPECT_NEAR(r.energy.integrated_eV / r.integrated_eV, 1.0, 0.01);
      // The centroid lies some ten eV off the setup's energy, on the side the
      // mapping's sign gives: dE = -E dtheta / tan(theta_B) would mirror it.
      ASSERT_GT(std::fabs(r.centroid_eV), 0.2 * r.fwhm_eV);
      EXPECT_NEAR(r.energy.centroid_deviation_eV, r.centroid_eV, 0.02 * std::fabs(r.centroid_eV));
      EXPECT_NEAR(r.energy.centroid_eV, s.setup.photon_energy_eV + r.energy.centroid_deviation_eV, 1e-6);
      EXPECT_DOUBLE_EQ(r.energy.relative_bandwidth, r.energy.fwhm_eV / s.setup.photon_energy_eV);
      EXPECT_LT(r.end_share, 0.01);
      EXPECT_FALSE(r.energy.not_closed);
      EXPECT_EQ(r.energy.nan_count, 0u);
    }
}

// Reflecting crystals, flat: at each energy of the curve at a fixed angle, the angle curve of
// the setup's own energy at Δθ = ΔE tan θB / E, the mapping taken backwards. Over these bands
// (0.07–0.6 % of the energy) the susceptibilities and tan θB barely change, and the Darwin
// plateau's edges are sharp: the two agree point by point, to 1.2e-3 at worst (the grazing
// exit of α = 177°, |b| = 8.7), 2e-5 symmetric. (Bent ones ring on their plateau, and their
// fringes move with the susceptibilities across bands of 0.4 % and more: 0.02–0.03 apart there.)
TEST(EnergyCurve, FlatBraggEnergyCurveIsTheAngleCurveMappedPointByPoint) {
  const model::Crystal& c = crystal("Si111.crystal");
  const model::Setup cases[] = {
      {.photon_energy_eV = 20000, .radius_m = 0, .asymmetry_deg = 180, .thickness_mm = 1},
      {.photon_energy_eV = 20000, .radius_m = 0, .asymmetry_deg = 180, .thickness_mm = 0.005},  // Pendellösung
      {.photon_energy_eV = 30000, .radius_m = 0, .asymmetry_deg = 177, .thickness_mm = 1},
  };
  double worst_of_all = 0.0;
  for (const model::Setup& setup : cases) {
    SCOPED_TRACE(std::to_string(setup.asymmetry_deg) + " deg, " + std::to_string(setup.thickness_mm) + " mm");
    const model::EnergyCurveOptions o = options_for(Theory::takagi_taupin);
    const std::vector<double> energies = model::energy_range(c, setup, with_points(o, 401)).value();
    const model::EnergyCurve e = model::energy_curve(c, setup, energies, o).value();
    const model::Derived d = model::derive(c, setup).value();
    ASSERT_EQ(d.case_geometry, takagi_taupin::Geometry::bragg);
    std::vector<double> mapped(e.size());
    for (std::size_t i = 0; i < e.size(); ++i)
      mapped[i] = e.energy_deviation_eV[i] / model::energy_deviation_eV(d, 1.0);
    const model::TakagiTaupinCurve a = model::takagi_taupin_curve(d, mapped, {.threads = 4}).value();
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      worst = std::max(worst, std::fabs(e.takagi_taupin_diffracted[i] - a.diffracted[i]));
      peak = std::max(peak, a.diffracted[i]);
    }
    EXPECT_GT(peak, 0.9);
    EXPECT_LT(worst, 5e-3);
    worst_of_all = std::max(worst_of_all, worst);
    EXPECT_EQ(model::summarize_energy(e, Theory::takagi_taupin).geometry, takagi_taupin::Geometry::bragg);
  }
  std::printf("flat Bragg energy curves against the angle curves mapped: worst difference %.2g\n", worst_of_all);
}

// Over 11 % of the energy the susceptibilities and the Bragg law itself are
// far from linear: the energy curve is wider and holds less than the mapped one.
TEST(EnergyCurve, VeryWideBandDoesNotMapLinearly) {
  const Comparison r =
      compare("C111.crystal", {.photon_energy_eV = 25000, .radius_m = 1.5, .asymmetry_deg = 10, .thickness_mm = 1},
              Theory::takagi_taupin);
  EXPECT_GT(r.energy.relative_bandwidth, 0.1);
  EXPECT_GT(r.energy.fwhm_eV / r.fwhm_eV, 1.2);  // 1.31 measured
  EXPECT_LT(r.energy.integrated_eV / r.integrated_eV, 0.9);
  EXPECT_LT(r.end_share, 0.01);
}

// Ge 111 with its K edge (11.103 keV) inside the band: above the edge the
// forward beam's absorption is some seven times higher, so the energy curve
// loses its upper part; the angle curve, taken at one energy below the edge,
// knows nothing of it.
TEST(EnergyCurve, AbsorptionEdgeInsideTheBandBreaksTheMapping) {
  const char* file = "Ge111_K_edge.crystal";
  const model::Setup setup{.photon_energy_eV = 11100, .radius_m = 0.2, .asymmetry_deg = 50, .thickness_mm = 0.015};
  const double below = model::derive(crystal(file), {.photon_energy_eV = 11095}).value().geometry.MU;
  const double above = model::derive(crystal(file), {.photon_energy_eV = 11110}).value().geometry.MU;
  EXPECT_GT(above / below, 5.0);
  for (Theory theory : {Theory::penning_polder, Theory::takagi_taupin}) {
    SCOPED_TRACE(theory == Theory::penning_polder ? "PP" : "TT");
    const Comparison r = compare(file, setup, theory);
    EXPECT_LT(r.energy.fwhm_eV / r.fwhm_eV, 0.75);  // 0.55 PP, 0.58 TT measured
    EXPECT_LT(r.energy.integrated_eV / r.integrated_eV, 0.75);
    EXPECT_LT(r.energy.centroid_deviation_eV, r.centroid_eV - 1.0);
    EXPECT_LT(r.end_share, 0.01);
  }
}

// At the setup's own energy the Penning–Polder point is the angle curve's at
// 0 µrad, to the bit; theta_urad is where each energy sits on its own curve.
TEST(EnergyCurve, PointsAreEachEnergysOwnAngleCurve) {
  const model::Crystal& c = crystal("Si111.crystal");
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};
  const std::vector<double> energies = {49990.0, 50000.0, 50037.5};
  const model::EnergyCurve e = model::energy_curve(c, setup, energies, options_for(Theory::both)).value();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e.theta_urad[1], 0.0);
  EXPECT_EQ(e.glancing_angle_rad, e.reference.geometry.TETAB);
  for (std::size_t i = 0; i < e.size(); ++i) {
    model::Setup at = setup;
    at.photon_energy_eV = energies[i];
    const model::Derived d = model::derive(c, at).value();
    EXPECT_DOUBLE_EQ(e.theta_urad[i], (e.glancing_angle_rad - d.geometry.TETAB) * 1e6);
    const model::Row row = model::curve_row(d, model::y_from_theta_urad(d, e.theta_urad[i]));
    EXPECT_EQ(e.total[i], model::total_of(row));
    EXPECT_EQ(e.reflectivity[i], row[model::row_reflectivity]);
    const double one[] = {e.theta_urad[i]};
    const model::TakagiTaupinCurve tt = model::takagi_taupin_curve(d, one).value();
    EXPECT_EQ(e.takagi_taupin_diffracted[i], tt.diffracted[0]);
    EXPECT_EQ(e.takagi_taupin_transmission[i], tt.transmission[0]);
    EXPECT_DOUBLE_EQ(e.energy_deviation_eV[i], energies[i] - 50000.0);
  }
  // A higher energy meets the fixed angle above its own Bragg angle.
  EXPECT_LT(e.theta_urad[0], 0.0);
  EXPECT_GT(e.theta_urad[2], 0.0);
  // To first order in dE / E = 7.5e-4.
  EXPECT_NEAR(e.theta_urad[2], 37.5 / model::energy_deviation_eV(e.reference, 1.0), 2e-3 * e.theta_urad[2]);
}

// A glancing angle 40 eV's worth larger moves the curve 40 eV down, shape kept;
// the energies are shared over threads without changing a bit.
TEST(EnergyCurve, GivenGlancingAngleAndThreads) {
  const model::Crystal& c = crystal("Si111.crystal");
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};
  model::EnergyCurveOptions o = options_for(Theory::takagi_taupin);
  const model::Derived d = model::derive(c, setup).value();
  const double step_urad = 40.0 / model::energy_deviation_eV(d, 1.0);
  const model::EnergySummary at_bragg = model::summarize_energy(
      model::energy_curve(c, setup, model::energy_range(c, setup, with_points(o, 401)).value(), o).value(),
      Theory::takagi_taupin);
  o.glancing_angle_rad = d.geometry.TETAB + step_urad * 1e-6;
  const std::vector<double> energies = model::energy_range(c, setup, with_points(o, 401)).value();
  const model::EnergyCurve moved = model::energy_curve(c, setup, energies, o).value();
  const model::EnergySummary s = model::summarize_energy(moved, Theory::takagi_taupin);
  EXPECT_NEAR(s.centroid_deviation_eV, at_bragg.centroid_deviation_eV - 40.0, 0.5);
  EXPECT_NEAR(s.fwhm_eV, at_bragg.fwhm_eV, 0.01 * at_bragg.fwhm_eV);

  o.solve.threads = 1;
  const model::EnergyCurve serial = model::energy_curve(c, setup, energies, o).value();
  EXPECT_EQ(serial.takagi_taupin_diffracted, moved.takagi_taupin_diffracted);
  EXPECT_EQ(serial.takagi_taupin_transmission, moved.takagi_taupin_transmission);
}

// A weakly bent thin plate, whose Takagi–Taupin tails widen its range only as far as the
// curve's points resolve its fringes: fewer energies, a narrower band, as for angles.
TEST(EnergyCurve, TheTakagiTaupinBandIsThatOfTheCurvesPoints) {
  const model::Crystal& c = crystal("Si111.crystal");
  const model::Setup setup{.radius_m = 100.0, .thickness_mm = 0.1};
  const model::EnergyCurveOptions o = options_for(Theory::takagi_taupin);
  const model::EnergyRange few = model::energy_limits(c, setup, with_points(o, 401)).value();
  const model::EnergyRange many = model::energy_limits(c, setup, o).value();
  EXPECT_LT(few.last_eV - few.first_eV, 0.5 * (many.last_eV - many.first_eV));
  const std::vector<double> energies = model::energy_range(c, setup, with_points(o, 401)).value();
  EXPECT_EQ(energies.front(), few.first_eV);
  EXPECT_EQ(energies.back(), few.last_eV);
}

// The warning of a Takagi–Taupin curve whose points do not resolve it, and the count it names.
std::string unresolved_text(const model::EnergyCurve& e) {
  for (const std::string& w : e.warnings)
    if (w.find("not resolved") != std::string::npos) return w;
  return "";
}

int named_points(const std::string& warning) {
  const std::size_t end = warning.find(" points from ");
  const std::size_t start = warning.rfind(' ', end - 1);
  return std::stoi(warning.substr(start + 1, end - start - 1));
}

// Weakly bent thick plates ring with fringes some 0.4 eV apart, and their slow tails reach
// a keV out: the automatic range of 401 or 2001 points leaves the fringes unresolved, or
// the tails cut, and says so with the count that resolves them, at which it is silent and
// its integral within 0.5 % of the converged one (0.2 % each side may lie beyond its
// ends) and its FWHM within 1 %. A thin plate's fringes are wide, a bending across some
// twenty Darwin widths washes them out: such curves are resolved and say nothing.
TEST(EnergyCurve, WarnsWithTheCountOfPointsThatResolveItsFringesAndTails) {
  const model::Crystal& c = crystal("Si111.crystal");
  struct Case {
    model::Setup setup;
    int points;
    bool warns;
    // Converged: measured once on 0.005 eV steps over ±4 keV (from 19 keV at 20 keV), where the
    // tails beyond hold some 0.05 % of the integral; 0.01 eV steps agree to 1e-4 in the FWHM.
    double fwhm_eV, integrated_eV;
  };
  const Case cases[] = {
      {{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 90, .thickness_mm = 1}, 401, true, 6.4930, 5.0334},
      {{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 90, .thickness_mm = 1}, 2001, true, 6.4930, 5.0334},
      {{.photon_energy_eV = 50000, .radius_m = 100, .asymmetry_deg = 90, .thickness_mm = 2},
       2001,
       true,
       6.1575,
       4.9408},
      {{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 90, .thickness_mm = 0.05},
       2001,
       false,
       6.5747,
       7.4336},
      // 140 and 32 eV wide, without fringes.
      {{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1}, 401, false, 140.69, 118.62},
      {{.photon_energy_eV = 20000, .polarization = 2, .radius_m = 5, .asymmetry_deg = 70, .thickness_mm = 1},
       401,
       false,
       31.898,
       9.7615},
  };
  const model::EnergyCurveOptions o = options_for(Theory::takagi_taupin);
  auto automatic = [&](const model::Setup& setup, int points) {
    return model::energy_curve(c, setup, model::energy_range(c, setup, with_points(o, points)).value(), o).value();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.setup.thickness_mm) + " mm, R " + std::to_string(k.setup.radius_m) + " m, " +
                 std::to_string(k.points) + " points");
    model::EnergyCurve e = automatic(k.setup, k.points);
    std::string warning = unresolved_text(e);
    EXPECT_EQ(!warning.empty(), k.warns) << warning;
    if (k.warns) {
      // The summary repeats it; a point fewer than named still warns, the count named does not.
      const std::vector<std::string> said = model::summarize_energy(e, Theory::takagi_taupin).warnings;
      EXPECT_NE(std::find(said.begin(), said.end(), warning), said.end());
      const int needed = named_points(warning);
      EXPECT_GT(needed, k.points);
      EXPECT_FALSE(unresolved_text(automatic(k.setup, needed - 1)).empty());
      e = automatic(k.setup, needed);
      warning = unresolved_text(e);
      EXPECT_TRUE(warning.empty()) << warning;
    }
    const model::EnergySummary s = model::summarize_energy(e, Theory::takagi_taupin);
    EXPECT_NEAR(s.integrated_eV / k.integrated_eV, 1.0, 0.005);
    EXPECT_NEAR(s.fwhm_eV / k.fwhm_eV, 1.0, 0.01);
  }
}

// A grid given, not the automatic range: too coarse, the count is over its own band, and
// resolves it there; fine enough over a band inside the curve, which no tail reaches,
// nothing. The warning is the Takagi–Taupin curve's: the Penning–Polder summary of the same
// curve does not carry it.
TEST(EnergyCurve, GivenEnergiesWarnOfTheirOwnStep) {
  const model::Crystal& c = crystal("Si111.crystal");
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 90, .thickness_mm = 1};
  const model::EnergyCurveOptions o = options_for(Theory::both);
  auto over_band = [&](int points) {
    std::vector<double> energies(static_cast<std::size_t>(points));
    model::fill_y_grid({49990.0, 50010.0}, energies);
    return model::energy_curve(c, setup, energies, o).value();
  };
  const model::EnergyCurve e = over_band(101);  // 0.2 eV
  const std::string warning = unresolved_text(e);
  EXPECT_NE(warning.find("step, 0.2 eV, is coarser than the "), std::string::npos) << warning;
  EXPECT_NE(warning.find(" points from 49990.0 to 50010.0 eV resolve them"), std::string::npos) << warning;
  for (const std::string& w : model::summarize_energy(e, Theory::penning_polder).warnings) EXPECT_NE(w, warning);
  const int needed = named_points(warning);
  EXPECT_NE(unresolved_text(over_band(needed - 1)), "");
  EXPECT_EQ(unresolved_text(over_band(needed)), "");
}

TEST(EnergyCurve, Errors) {
  const model::Crystal& c = crystal("Si111.crystal");  // 19 to 91 keV
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};
  const double outside[] = {50000.0, 95000.5};
  for (Theory theory : {Theory::penning_polder, Theory::takagi_taupin}) {
    const auto r = model::energy_curve(c, setup, outside, options_for(theory));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, model::Error::Kind::setup);
    EXPECT_NE(r.error().message.find("95000.5"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find("19000 to 91000"), std::string::npos) << r.error().message;
  }
  // A glancing angle whose Bragg energy the file does not hold.
  model::EnergyCurveOptions far = options_for(Theory::penning_polder);
  far.glancing_angle_rad = 0.5 * model::derive(c, setup).value().geometry.TETAB;
  const auto range = model::energy_limits(c, setup, far);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error().kind, model::Error::Kind::setup);

  const std::atomic<bool> cancel{true};
  model::EnergyCurveOptions stop = options_for(Theory::both);
  stop.solve.cancel = &cancel;
  const double one[] = {50000.0};
  EXPECT_EQ(model::energy_curve(c, setup, one, stop).error().kind, model::Error::Kind::cancelled);
  EXPECT_EQ(model::energy_limits(c, setup, stop).error().kind, model::Error::Kind::cancelled);

  model::EnergyCurveOptions bad = options_for(Theory::takagi_taupin);
  bad.solve.tolerance = 0.0;
  EXPECT_THROW((void)model::energy_curve(c, setup, one, bad), std::invalid_argument);
  EXPECT_THROW((void)model::energy_range(c, setup, {.solve = {.theory = model::Theory::penning_polder, .points = 1}}),
               std::invalid_argument);
  const model::EnergyCurve pp = model::energy_curve(c, setup, one, options_for(Theory::penning_polder)).value();
  EXPECT_TRUE(pp.takagi_taupin_diffracted.empty());
  EXPECT_THROW((void)model::summarize_energy(pp, Theory::takagi_taupin), std::invalid_argument);
  EXPECT_THROW((void)model::summarize_energy(pp, Theory::both), std::invalid_argument);
}

}  // namespace
