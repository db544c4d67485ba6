// The Takagi–Taupin curve of a setup: against an independent code from the
// crystal file's own quantities, on the Penning–Polder curve's axis, its
// unconverged points and rejected settings, and in a scan.
#include "model/takagi_taupin_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "requests/scan.h"
#include "takagi_taupin/curve_shape.h"
#include "takagi_taupin/flat_closed_form.h"
#include "takagi_taupin/peer_file.h"

namespace {

const std::string source = BENDOSCOPE_SOURCE_DIR;

const model::Crystal& silicon() {
  static const model::Crystal crystal = model::load_crystal(source + "/tests/model/fixtures/Si111.crystal").value();
  return crystal;
}

double relative(double ours, double peer) { return std::fabs(ours / peer - 1.0); }

// The setup's defaults are the peer's B1 setting. Its curves were computed with its own
// susceptibilities (some 1e-4 from the crystal file's) and Bragg angle (0.6 µrad away):
// the agreement still holds to the solver's own tolerances.
TEST(TakagiTaupinCurve, AgreesWithThePeerFromTheCrystalFile) {
  const model::Derived d = model::derive(silicon(), {}).value();
  for (const auto& [file, holding] : {std::pair{"B1_pytte_anticlastic_free.txt", model::Holding::free},
                                      std::pair{"B1_pytte_anticlastic_suppressed.txt", model::Holding::held}}) {
    SCOPED_TRACE(file);
    const auto peer = takagi_taupin::testing::read_peer_curve(source + "/tests/takagi_taupin/fixtures/" + file);
    const auto ours = model::takagi_taupin_curve(d, peer.dtheta_urad, {.holding = holding});
    ASSERT_TRUE(ours) << ours.error().message;
    ASSERT_EQ(ours->unconverged, 0u);
    EXPECT_TRUE(ours->warnings.empty());
    EXPECT_EQ(ours->total, ours->diffracted);
    EXPECT_EQ(ours->theta_urad, peer.dtheta_urad);
    double worst = 0;
    for (std::size_t i = 0; i < ours->size(); ++i)
      worst = std::max({worst, std::fabs(ours->diffracted[i] - peer.diffracted[i]),
                        std::fabs(ours->transmission[i] - peer.transmission[i])});
    EXPECT_LT(worst, 0.005);
    const auto a = takagi_taupin::testing::shape_of(ours->theta_urad, ours->diffracted);
    const auto b = takagi_taupin::testing::shape_of(peer.dtheta_urad, peer.diffracted);
    EXPECT_LT(relative(a.peak, b.peak), 0.005);
    EXPECT_LT(relative(a.fwhm, b.fwhm), 0.005);
    EXPECT_LT(relative(a.integral, b.integral), 0.005);
  }
}

// Both theories put a bent crystal's curve over the same angles: each centroid lies
// within the other curve's half width, for either sign of BETA (centroids near
// ±100 µrad at 3 m; at 12.98 m with BETA > 0 the Penning–Polder curve is known to
// collapse). Where BETA < 0 the integrals agree within 5 %.
TEST(TakagiTaupinCurve, OnThePenningPolderAxis) {
  for (const auto& [asymmetry, radius] : {std::pair{63.78, 12.98}, std::pair{63.78, 3.0}, std::pair{116.22, 3.0}}) {
    SCOPED_TRACE(std::to_string(asymmetry) + " deg, " + std::to_string(radius) + " m");
    const model::Derived d = model::derive(silicon(), {.radius_m = radius, .asymmetry_deg = asymmetry}).value();
    const model::Summary pp = model::summarize(model::curve_at(d, model::automatic_y_range(d)), d);
    const auto theta = model::takagi_taupin_range(d);
    ASSERT_TRUE(theta);
    const auto curve = model::takagi_taupin_curve(d, *theta);
    ASSERT_TRUE(curve);
    const model::Summary tt = model::summarize(*curve, d);
    EXPECT_FALSE(tt.not_closed);
    EXPECT_EQ(tt.nan_count, 0u);
    EXPECT_GT(std::fabs(pp.centroid_urad), 10.0);
    EXPECT_LT(std::fabs(tt.centroid_urad - pp.centroid_urad), pp.fwhm_urad / 2);
    EXPECT_LT(std::fabs(tt.centroid_urad - pp.centroid_urad), tt.fwhm_urad / 2);
    if (d.penning_polder.BETA < 0) {
      EXPECT_LT(relative(tt.integrated_urad, pp.integrated_urad), 0.05);
    }
  }
}

// Radius 0 is a flat plate: the program stands 1e6 m in for it, which bends a thick Takagi–Taupin
// plate visibly (0.03 at a point of Si 333); this theory solves it flat, to the exact answer.
TEST(TakagiTaupinCurve, RadiusZeroIsExactlyFlat) {
  struct Case {
    const char* file;
    model::Setup setup;
  };
  const Case cases[] = {
      {"Si220.crystal", {.photon_energy_eV = 50000, .radius_m = 0, .asymmetry_deg = 60, .thickness_mm = 2}},
      {"Si111.crystal", {.radius_m = 0, .asymmetry_deg = 75, .thickness_mm = 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const model::Crystal crystal = model::load_crystal(source + "/tests/model/fixtures/" + c.file).value();
    const model::Derived d = model::derive(crystal, c.setup).value();
    const auto s = model::takagi_taupin_setting(d);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->radius_m, 0.0);
    std::vector<double> theta;
    for (double t = -15.0; t <= 15.0; t += 0.05) theta.push_back(t);
    const auto curve = model::takagi_taupin_curve(d, theta);
    ASSERT_TRUE(curve);
    for (std::size_t i = 0; i < theta.size(); ++i) {
      const auto want = takagi_taupin::testing::closed_form(*s, theta[i] * 1e-6, false);
      ASSERT_NEAR(curve->diffracted[i], want.diffracted, 1e-9) << theta[i];
      ASSERT_NEAR(curve->transmission[i], want.transmission, 1e-9) << theta[i];
    }
  }
}

// A ringing curve whose points are coarser than its fringes says so, and names a count that
// resolves it; a strongly bent plate's curve rings too little to need it. The reference is the
// same curve at 20001 points.
TEST(TakagiTaupinCurve, ACurveCoarserThanItsFringesSaysSo) {
  const model::Crystal crystal = model::load_crystal(source + "/tests/model/fixtures/Si111_to_101keV.crystal").value();
  const auto coarse_warning = [](const model::TakagiTaupinCurve& c) {
    for (const std::string& w : c.warnings)
      if (w.find("its fringes and Darwin width need") != std::string::npos) return w;
    return std::string();
  };
  const auto solved = [&](const model::Derived& d, int points) {
    const auto theta = model::takagi_taupin_range(d, points);
    EXPECT_TRUE(theta);
    auto c = model::takagi_taupin_curve(d, *theta);
    EXPECT_TRUE(c);
    return std::pair{*c, model::summarize(*c, d)};
  };
  const model::Derived ringing =
      model::derive(crystal, {.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 90, .thickness_mm = 1})
          .value();
  const auto [reference, converged] = solved(ringing, 20001);
  EXPECT_EQ(coarse_warning(reference), "");
  const auto [coarse, off] = solved(ringing, 401);
  const std::string w = coarse_warning(coarse);
  ASSERT_NE(w, "");
  EXPECT_GT(relative(off.integrated_urad, converged.integrated_urad), 0.1);  // what the warning is about
  const int named = std::stoi(w.substr(w.rfind("; ") + 2));
  const auto [enough, resolved] = solved(ringing, named);
  EXPECT_EQ(coarse_warning(enough), "");
  EXPECT_LT(relative(resolved.fwhm_urad, converged.fwhm_urad), 0.01);
  EXPECT_LT(relative(resolved.integrated_urad, converged.integrated_urad), 0.005);

  const model::Derived bent = model::derive(silicon(), {}).value();  // B1, 12.98 m
  EXPECT_EQ(coarse_warning(solved(bent, 401).first), "");
}

// Two reasons for a NaN, counted apart: an angle outside the Laue window is refused
// unsolved (1.1 rad from the Bragg angle the incident beam comes from behind the
// entrance surface; 2π below the first point the beam is the first point's, which the
// solver would reflect again), and one the solver cannot converge (to 1e-300) is NaN.
TEST(TakagiTaupinCurve, PointsOutsideTheWindowAndUnconvergedPointsAreNotANumberAndCountedApart) {
  const model::Derived d = model::derive(silicon(), {}).value();
  const double wrapped = 10.0 - 2e6 * std::numbers::pi;
  const std::vector<double> theta{10.0, 1.1e6, -20.0, wrapped};
  const auto c = model::takagi_taupin_curve(d, theta, {.threads = 2});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->outside_window, 2u);
  EXPECT_EQ(c->unconverged, 0u);
  for (std::size_t i : {1, 3})
    EXPECT_TRUE(std::isnan(c->diffracted[i]) && std::isnan(c->transmission[i]) && std::isnan(c->total[i]));
  EXPECT_GT(c->diffracted[0], 0.1);
  EXPECT_GT(c->transmission[2], 0.0);
  ASSERT_EQ(c->warnings.size(), 1u);
  EXPECT_TRUE(c->warnings[0].starts_with("2 of 4 points lie outside the Laue window (-")) << c->warnings[0];
  EXPECT_TRUE(c->warnings[0].ends_with(" urad) and are NaN")) << c->warnings[0];
  EXPECT_FALSE(c->cut_by_window);
  EXPECT_EQ(model::summarize(*c, d).nan_count, 2u);

  const auto strict =
      model::takagi_taupin_curve(d, std::vector<double>{10.0, 1.1e6}, {.tolerance = 1e-300, .threads = 1});
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->unconverged, 1u);
  EXPECT_EQ(strict->outside_window, 1u);
  EXPECT_TRUE(std::isnan(strict->diffracted[0]));
  ASSERT_EQ(strict->warnings.size(), 2u);
  EXPECT_EQ(strict->warnings[0], "1 of 2 points did not converge to the tolerance and are NaN");
  // The scan's row carries the curve's warnings in its summary.
  EXPECT_EQ(model::summarize(*strict, d).warnings.back(), strict->warnings.back());
}

TEST(TakagiTaupinCurve, RejectedSettingsAndOptions) {
  // derive() refuses such a ratio first; the solver's own check still holds for
  // a Derived changed afterwards.
  model::Derived d = model::derive(silicon(), {}).value();
  d.setup.poisson_ratio = 0.6;
  const std::vector<double> theta{0.0};
  const std::string why = "Takagi-Taupin: Poisson ratio must lie in (-1, 0.5]";
  for (const model::Error& e : {model::takagi_taupin_curve(d, theta).error(), model::takagi_taupin_range(d).error(),
                                model::takagi_taupin_setting(d).error()}) {
    EXPECT_EQ(e.message, why);
    EXPECT_EQ(e.kind, model::Error::Kind::setup);
  }
  model::Derived wrong_polarization = model::derive(silicon(), {}).value();
  wrong_polarization.setup.polarization = 4;
  EXPECT_EQ(model::takagi_taupin_setting(wrong_polarization).error().message,
            "bendoscope ABORTED: WRONG POLARIZATION NUMBER.");
  const model::Derived ok = model::derive(silicon(), {}).value();
  EXPECT_THROW(model::takagi_taupin_curve(ok, theta, {.tolerance = 0}), std::invalid_argument);
  EXPECT_THROW(model::takagi_taupin_range(ok, 1), std::invalid_argument);
  EXPECT_THROW(model::scan(silicon(), std::vector<model::Setup>{{}},
                           {.solve = {.theory = model::Theory::penning_polder, .tolerance = -1}}),
               std::invalid_argument);
}

// Each row's Takagi–Taupin summary is that of the curve over its own automatic range,
// however the scan shared its points among threads; with both theories each row
// carries both. The third and the fifth setups fail in derive().
TEST(TakagiTaupinScan, RowsMatchOneSetupAtATimeInEitherTheory) {
  const std::vector<model::Setup> setups{
      {},
      {.photon_energy_eV = 60000, .polarization = 3, .radius_m = 3, .asymmetry_deg = 116.22},
      {.polarization = 9},
      {.radius_m = 0.0, .asymmetry_deg = 90.0},
      {.poisson_ratio = 0.6}};
  constexpr int points = 201;
  takagi_taupin::WorkerPool kept(4);
  struct Threads {
    unsigned count;
    takagi_taupin::WorkerPool* pool;
  };
  for (model::Theory theory : {model::Theory::takagi_taupin, model::Theory::both})
    for (const Threads threads : {Threads{1, nullptr}, Threads{3, nullptr}, Threads{0, nullptr}, Threads{0, &kept}}) {
      const auto rows =
          model::scan(silicon(), setups,
                      {.solve = {.theory = theory, .points = points, .threads = threads.count, .pool = threads.pool}});
      ASSERT_EQ(rows.size(), setups.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + (theory == model::Theory::both ? " both" : " takagi-taupin"));
        const model::ScanRow& row = rows[i];
        const model::Result<model::Derived> d = model::derive(silicon(), setups[i]);
        EXPECT_EQ(row.derived_ok, d.ok());
        if (!d) {
          EXPECT_FALSE(row.ok);
          EXPECT_EQ(row.error.message, d.error().message);
          continue;
        }
        const auto theta = model::takagi_taupin_range(*d, points);
        const double pp_peak =
            theory == model::Theory::both
                ? model::summarize(model::curve_at(*d, model::automatic_y_range(*d, points)), *d).peak
                : 0.0;
        // A solver refusal leaves the Penning–Polder half of the row standing.
        EXPECT_EQ(row.summary.peak, pp_peak);
        if (!theta) {
          EXPECT_FALSE(row.ok);
          EXPECT_EQ(row.error.message, theta.error().message);
          continue;
        }
        ASSERT_TRUE(row.ok);
        const model::Summary tt = model::summarize(model::takagi_taupin_curve(*d, *theta).value(), *d);
        EXPECT_GT(tt.peak, 0.1);
        EXPECT_EQ(row.takagi_taupin_summary.peak, tt.peak);
        EXPECT_EQ(row.takagi_taupin_summary.fwhm_urad, tt.fwhm_urad);
        EXPECT_EQ(row.takagi_taupin_summary.integrated_urad, tt.integrated_urad);
        EXPECT_EQ(row.takagi_taupin_summary.centroid_urad, tt.centroid_urad);
        EXPECT_EQ(row.takagi_taupin_summary.warnings, tt.warnings);
      }
    }
}

// A scan solves each curve's tails beside its points, for the ends inside the window; the
// finish takes them only while those are still the ends with a value.
TEST(TakagiTaupinScan, TailsSolvedAheadServeOnlyTheEndsTheyBelongTo) {
  const model::Derived d = model::derive(silicon(), {}).value();
  const takagi_taupin::Setting s = model::takagi_taupin_setting(d, model::TakagiTaupinOptions{}).value();
  model::TakagiTaupinCurve solved = model::unsolved_takagi_taupin_curve(model::takagi_taupin_range(d, 201).value());
  ASSERT_TRUE(model::solve_takagi_taupin_points(s, solved, 0, solved.size(), {}));
  const model::TakagiTaupinTails ahead = model::takagi_taupin_tails(s, solved, {});
  ASSERT_TRUE(ahead.solved);
  ASSERT_GT(ahead.integrals.below_urad, 0.0);
  for (bool end_lost : {false, true}) {
    SCOPED_TRACE(end_lost ? "first point NaN" : "every point");
    model::TakagiTaupinCurve with = solved;
    if (end_lost) with.total[0] = with.diffracted[0] = std::nan("");
    model::TakagiTaupinCurve without = with;
    ASSERT_TRUE(model::finish_takagi_taupin_curve(s, with, {}, &ahead));
    ASSERT_TRUE(model::finish_takagi_taupin_curve(s, without, {}));
    EXPECT_EQ(with.tail_below_urad, without.tail_below_urad);
    EXPECT_EQ(with.tail_above_urad, without.tail_above_urad);
    EXPECT_EQ(with.tail_below_urad == ahead.integrals.below_urad, !end_lost);
  }
}

// A plate of each row's own (a scan over the cut or the sagittal radius): each row is the curve
// of its plate alone, and a plate its setup refuses is that row's error only.
TEST(TakagiTaupinScan, EachRowWithItsOwnPlate) {
  const model::Plate si{
      .material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}, .holding = model::Holding::held};
  model::Plate turned = si, toroid = si, wrong = si;
  turned.bending_axis = model::rotated_bending_axis(si, 30).value();
  toroid.sagittal_radius_m = -20;
  wrong.reflection = {2, 2, 0};
  wrong.bending_axis = {0, 0, 1};
  const std::vector<model::Plate> plates{si, turned, toroid, wrong};
  const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 5, .asymmetry_deg = 90, .thickness_mm = 1};
  const std::vector<model::Setup> setups(plates.size(), setup);
  constexpr int points = 151;
  const auto rows = model::scan(silicon(), setups, plates,
                                {.solve = {.theory = model::Theory::takagi_taupin, .points = points, .threads = 3}});
  const model::Derived d = model::derive(silicon(), setup).value();
  for (std::size_t i = 0; i < plates.size(); ++i) {
    SCOPED_TRACE(i);
    const model::TakagiTaupinOptions options{.plate = plates[i]};
    const auto theta = model::takagi_taupin_range(d, points, options);
    if (!theta) {
      EXPECT_FALSE(rows[i].ok);
      EXPECT_EQ(rows[i].error.message, theta.error().message);
      EXPECT_NE(rows[i].error.message.find("D_SPACING"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(rows[i].ok) << rows[i].error.message;
    const model::Summary alone = model::summarize(model::takagi_taupin_curve(d, *theta, options).value(), d);
    EXPECT_EQ(rows[i].takagi_taupin_summary.integrated_urad, alone.integrated_urad);
    EXPECT_EQ(rows[i].takagi_taupin_summary.fwhm_urad, alone.fwhm_urad);
  }
  // The plates are told apart: the cut and the second radius each change the held plate.
  EXPECT_NE(rows[1].takagi_taupin_summary.integrated_urad, rows[0].takagi_taupin_summary.integrated_urad);
  EXPECT_NE(rows[2].takagi_taupin_summary.integrated_urad, rows[0].takagi_taupin_summary.integrated_urad);
  EXPECT_THROW(model::scan(silicon(), setups, std::span(plates).first(2), {}), std::invalid_argument);
}

// Cancelled while its curves' points are being shared out: each row is either the
// row of the scan left alone or marked cancelled, never a curve with points missing.
TEST(TakagiTaupinScan, CancelledMidwayEachRowIsWholeOrMarked) {
  std::vector<model::Setup> setups;
  for (double radius : {1.0, 3.0, 10.0})
    for (double asymmetry : {45.0, 63.78, 80.0})
      setups.push_back({.radius_m = radius, .asymmetry_deg = asymmetry, .thickness_mm = 2.0});
  const model::ScanOptions whole{.solve = {.theory = model::Theory::takagi_taupin, .points = 401, .threads = 4}};
  const auto started = std::chrono::steady_clock::now();
  const auto alone = model::scan(silicon(), setups, whole);
  const auto whole_time = std::chrono::steady_clock::now() - started;
  // A loaded machine can finish the scan within a wait that cuts it on a quiet one: shorter
  // waits until one cuts it. Every try must leave each row whole or marked.
  std::size_t marked = 0;
  for (int divisor : {3, 10, 30, 100}) {
    std::atomic<bool> cancel{false};
    model::ScanOptions options = whole;
    options.solve.cancel = &cancel;
    std::vector<model::ScanRow> rows;
    {
      std::jthread scanning([&] { rows = model::scan(silicon(), setups, options); });
      std::this_thread::sleep_for(whole_time / divisor);
      cancel = true;
    }
    ASSERT_EQ(rows.size(), setups.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].setup.radius_m, setups[i].radius_m);
      if (!rows[i].ok) {
        EXPECT_EQ(rows[i].error.kind, model::Error::Kind::cancelled);
        ++marked;
        continue;
      }
      EXPECT_EQ(rows[i].takagi_taupin_summary.integrated_urad, alone[i].takagi_taupin_summary.integrated_urad);
      EXPECT_EQ(rows[i].takagi_taupin_summary.nan_count, 0u);
    }
    if (marked > 0) break;
  }
  EXPECT_GT(marked, 0u);
}

}  // namespace

// A cancelled scan keeps each row's setup and marks every row it did not finish.
TEST(TakagiTaupinScan, ACancelledScanMarksTheRowsItDidNotFinish) {
  const std::vector<model::Setup> setups(5);
  std::atomic<bool> cancel{true};
  const auto rows =
      model::scan(silicon(), setups, {.solve = {.theory = model::Theory::both, .points = 201, .cancel = &cancel}});
  ASSERT_EQ(rows.size(), setups.size());
  for (const model::ScanRow& row : rows) {
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.error.kind, model::Error::Kind::cancelled);
    EXPECT_EQ(row.setup.radius_m, model::Setup{}.radius_m);
  }
  const model::Derived d = model::derive(silicon(), {}).value();
  const auto theta = model::takagi_taupin_range(d, 201).value();
  EXPECT_EQ(model::takagi_taupin_curve(d, theta, {.cancel = &cancel}).error().kind, model::Error::Kind::cancelled);
  // The range's probes stop too: a long plate's range no longer runs to its end first.
  EXPECT_EQ(model::takagi_taupin_limits(d, {.cancel = &cancel}).error().kind, model::Error::Kind::cancelled);
}

// RMIN bounds the Penning–Polder theory: the same values summarized as a
// Takagi–Taupin curve carry no radius flag and no text of it.
TEST(TakagiTaupinCurve, ItsSummaryCarriesNoPenningPolderRadiusFlag) {
  model::Derived d = model::derive(silicon(), {}).value();
  d.radius_below_rmin = true;
  const auto theta = model::takagi_taupin_range(d, 201).value();
  const model::TakagiTaupinCurve tt = model::takagi_taupin_curve(d, theta).value();
  const model::Summary as_pp = model::summarize(tt.theta_urad, tt.total, d);
  const model::Summary s = model::summarize(tt, d);
  EXPECT_TRUE(as_pp.radius_below_rmin);
  EXPECT_FALSE(s.radius_below_rmin);
  EXPECT_EQ(s.warnings.size() + 1, as_pp.warnings.size());
  EXPECT_EQ(s.fwhm_urad, as_pp.fwhm_urad);
}

// A germanium plate that absorbs the beams nearly whole: its points hold the tolerance and
// still say little of a peak a few tolerances high, which the summary says, until a
// finer tolerance resolves it.
TEST(TakagiTaupinCurve, APeakWithinAHundredTolerancesOfZeroIsNotResolved) {
  const model::Crystal germanium =
      model::load_crystal(source + "/tests/model/fixtures/theory_study/Ge_2_2_0.crystal").value();
  const model::Derived d =
      model::derive(
          germanium,
          {.photon_energy_eV = 35431, .polarization = 2, .radius_m = 2.2, .asymmetry_deg = 164.93, .thickness_mm = 1.0})
          .value();
  const auto theta = model::takagi_taupin_range(d, 201).value();
  for (double tolerance : {1e-7, 1e-9}) {
    SCOPED_TRACE(tolerance);
    const model::TakagiTaupinCurve tt = model::takagi_taupin_curve(d, theta, {.tolerance = tolerance}).value();
    const model::Summary s = model::summarize(tt, d);
    ASSERT_GT(s.peak, 1e-6);
    ASSERT_LT(s.peak, 1e-5);
    const bool named = std::any_of(s.warnings.begin(), s.warnings.end(), [](const std::string& w) {
      return w.find("is within 100 times the tolerance") != std::string::npos;
    });
    EXPECT_EQ(named, tolerance == 1e-7);
  }
}
