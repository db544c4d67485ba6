// Near grazing incidence: the Takagi–Taupin range stays inside the Laue window
// (0 < θ, both beams above the surfaces' critical angle), runs up to its edge where
// the curve does and says so, and its tails hold all but 0.5 % of the integral.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "model/model.h"
#include "requests/scan.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/laue_window.h"

namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/";

struct Case {
  std::string crystal;
  model::Setup setup;
};

std::string describe(const Case& c) {
  return c.crystal + " " + std::to_string(c.setup.photon_energy_eV) + " eV asym " +
         std::to_string(c.setup.asymmetry_deg) + " R " + std::to_string(c.setup.radius_m) + " t " +
         std::to_string(c.setup.thickness_mm);
}

model::Derived derived(const Case& c) {
  const model::Crystal crystal = model::load_crystal(fixtures + c.crystal + ".crystal").value();
  return model::derive(crystal, c.setup).value();
}

double trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (std::isfinite(y[i]) && std::isfinite(y[i - 1])) sum += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2.0;
  return sum;
}

// Strong bendings 5° from grazing: the curve's plateau runs on to θ = α, where the
// incident beam grazes the entrance surface. The range used to stop at 57 and 22 mrad,
// with the curve at 0.85 and 0.74 of its peak and half its integral left out.
TEST(TakagiTaupinWindow, CutCurvesRunToTheWindowsEdgeAndSaySo) {
  const std::vector<Case> cases{
      {"Si220_146keV", {.photon_energy_eV = 146000, .radius_m = 0.5, .asymmetry_deg = 5.5, .thickness_mm = 1.0}},
      {"C111", {.photon_energy_eV = 88000, .radius_m = 1.0, .asymmetry_deg = 5.2, .thickness_mm = 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const model::Derived d = derived(c);
    const takagi_taupin::Setting s = model::takagi_taupin_setting(d).value();
    const takagi_taupin::LaueWindow w = takagi_taupin::laue_window(s);
    EXPECT_EQ(w.last_edge, takagi_taupin::WindowEdge::entrance_surface);
    const auto limits = model::takagi_taupin_limits(d);
    ASSERT_TRUE(limits) << limits.error().message;
    EXPECT_TRUE(limits->last_at_window_edge);
    EXPECT_FALSE(limits->first_at_window_edge);
    EXPECT_NEAR(limits->last_urad, w.last_urad, 1e-6 * (w.last_urad - w.first_urad));
    EXPECT_TRUE(takagi_taupin::in_laue_window(s, limits->last_urad));
    const auto theta = model::takagi_taupin_range(d, 201).value();
    const auto curve = model::takagi_taupin_curve(d, theta).value();
    EXPECT_EQ(curve.outside_window, 0u);
    EXPECT_TRUE(curve.cut_by_window);
    ASSERT_FALSE(curve.warnings.empty());
    EXPECT_TRUE(curve.warnings.back().starts_with("the curve is cut at the Laue window's edge, "))
        << curve.warnings.back();
    EXPECT_NE(curve.warnings.back().find("(the incident beam at the critical angle of the entrance surface), at 0."),
              std::string::npos)
        << curve.warnings.back();
    const double peak = model::summarize(curve, d).peak;
    EXPECT_LT(curve.total.front(), 0.01 * peak);  // the other end is in the tails
    if (&c == &cases.back()) {                    // the warning travels with the scan's row
      const auto rows = model::scan(model::load_crystal(fixtures + c.crystal + ".crystal").value(),
                                    std::vector<model::Setup>{c.setup},
                                    {.solve = {.theory = model::Theory::takagi_taupin, .points = 201}});
      ASSERT_TRUE(rows[0].ok);
      EXPECT_EQ(rows[0].takagi_taupin_summary.warnings.back(), curve.warnings.back());
    }
  }
}

// C 333 at 68 keV with α 0.05° above θB: the incident beam meets the surface at
// 0.86 mrad, not two critical angles. The resonance's Newton steps used to leave the
// window: the range ran from -60 rad for R 1 m, with 1,913 of 2001 points NaN, and
// for R -2 m to 57 mrad above θB, 0.3 mrad being the window, with 1,861 NaN points.
TEST(TakagiTaupinWindow, TheResonanceAndTheRangeStayInsideTheWindow) {
  model::Setup base{.photon_energy_eV = 68000, .thickness_mm = 1.0};
  base.asymmetry_deg = 0.0;
  const model::Crystal crystal = model::load_crystal(fixtures + "C333.crystal").value();
  {
    model::Setup probe = base;
    probe.asymmetry_deg = 90.0;
    base.asymmetry_deg = model::derive(crystal, probe).value().geometry.TETAB * 180.0 / std::numbers::pi + 0.05;
  }
  for (double radius : {1.0, -2.0}) {
    model::Setup setup = base;
    setup.radius_m = radius;
    SCOPED_TRACE(describe({"C333", setup}));
    const model::Derived d = model::derive(crystal, setup).value();
    const takagi_taupin::Setting s = model::takagi_taupin_setting(d).value();
    const takagi_taupin::LaueWindow w = takagi_taupin::laue_window(s);
    ASSERT_FALSE(w.empty());
    EXPECT_LT(w.last_urad, 0.05 * std::numbers::pi / 180 * 1e6);  // a critical angle short of θ = α
    for (double z : {0.0, -s.thickness_m})
      EXPECT_TRUE(takagi_taupin::in_laue_window(s, takagi_taupin::resonance_urad(s, z)));
    const auto limits = model::takagi_taupin_limits(d);
    ASSERT_TRUE(limits) << limits.error().message;
    EXPECT_TRUE(takagi_taupin::in_laue_window(s, limits->first_urad));
    EXPECT_TRUE(takagi_taupin::in_laue_window(s, limits->last_urad));
    const auto curve = model::takagi_taupin_curve(d, model::takagi_taupin_range(d, 201).value()).value();
    EXPECT_EQ(curve.outside_window, 0u);
    EXPECT_EQ(curve.unconverged, 0u);
    EXPECT_GT(model::summarize(curve, d).peak, 1e-3);
  }
}

// Weakly bent plates, whose 1/Δθ² tails ring with the thickness fringes: the points of
// the range used to leave 3.0-4.7 % of the integral beyond its ends (the first three, thin),
// and still leave 2-4 % where a thicker plate's fringes are too fine for them to reach
// further (the last two, whose summaries used to be short by that much). The summary's
// integral, its tails beyond the range added, holds all but 0.5 % of the curve's. The
// reference runs 30 range widths further on each side, or to the window's edge, its
// steps growing by 2 % from the range's own.
TEST(TakagiTaupinWindow, TheTailsHoldAllButHalfAPercentOfTheIntegral) {
  const std::vector<Case> cases{
      {"GaAs111",
       {.photon_energy_eV = 45078, .polarization = 1, .radius_m = -110, .asymmetry_deg = 94.78, .thickness_mm = 0.071}},
      {"C111",
       {.photon_energy_eV = 33167, .polarization = 1, .radius_m = 14.5, .asymmetry_deg = 92.67, .thickness_mm = 0.058}},
      {"C111",
       {.photon_energy_eV = 41826, .polarization = 1, .radius_m = 164, .asymmetry_deg = 83.48, .thickness_mm = 0.054}},
      {"theory_study/Ge_1_1_1",
       {.photon_energy_eV = 54739,
        .polarization = 1,
        .radius_m = 84.04,
        .asymmetry_deg = 59.89,
        .thickness_mm = 0.536}},
      {"theory_study/Ge_1_1_1",
       {.photon_energy_eV = 70329,
        .polarization = 2,
        .radius_m = 55.45,
        .asymmetry_deg = 90.32,
        .thickness_mm = 2.344}},
  };
  constexpr int points = 601;
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const model::Derived d = derived(c);
    const auto theta = model::takagi_taupin_range(d, points).value();
    const auto curve = model::takagi_taupin_curve(d, theta).value();
    ASSERT_EQ(curve.unconverged + curve.outside_window, 0u);
    const takagi_taupin::Setting s = model::takagi_taupin_setting(d).value();
    const double inside = trapezoid(theta, curve.total);
    const double width = theta.back() - theta.front(), step = width / (points - 1);
    double beyond = 0.0;
    for (double side : {-1.0, 1.0}) {
      const double end = side < 0 ? theta.front() : theta.back();
      std::vector<double> x{end};
      for (double gap = step; std::fabs(x.back() - end) < 30 * width; gap *= 1.02) {
        if (!takagi_taupin::in_laue_window(s, x.back() + side * gap)) break;
        x.push_back(x.back() + side * gap);
      }
      if (side < 0) std::reverse(x.begin(), x.end());
      const auto tail = model::takagi_taupin_curve(d, x).value();
      ASSERT_EQ(tail.unconverged + tail.outside_window, 0u);
      beyond += trapezoid(x, tail.total);
    }
    const model::Summary summary = model::summarize(curve, d);
    EXPECT_NEAR(summary.integrated_urad - summary.tails_urad, inside, 1e-9 * inside);
    EXPECT_EQ(summary.tails_urad, curve.tail_below_urad + curve.tail_above_urad);
    for (const std::string& w : summary.warnings) EXPECT_EQ(w.find("met again"), std::string::npos) << w;
    EXPECT_NEAR(summary.integrated_urad / (inside + beyond), 1.0, 0.005)
        << "range " << theta.front() << " .. " << theta.back() << " urad, tails " << curve.tail_below_urad << " and "
        << curve.tail_above_urad << " urad of " << beyond << " beyond, the points' share "
        << inside / (inside + beyond);
  }
}

// Diamond 220 3° from grazing: 53 mrad beyond its range the Bragg condition is met again,
// where the exit beam runs a quarter of a metre or more along the plate, and the curve rises to a
// second plateau at 0.11 that held 26 % of the integral the tails' law gave no sign of.
// The summary leaves it out, as few bent plates are that long, and names where it lies.
TEST(TakagiTaupinWindow, ARunMetAgainNearAGrazingEdgeIsNamedAndLeftOut) {
  const Case c{
      "theory_study/Diamond_2_2_0",
      {.photon_energy_eV = 58506, .polarization = 2, .radius_m = 4.354, .asymmetry_deg = 7.972, .thickness_mm = 0.461}};
  const model::Derived d = derived(c);
  const takagi_taupin::Setting s = model::takagi_taupin_setting(d).value();
  const auto theta = model::takagi_taupin_range(d, 401).value();
  const auto curve = model::takagi_taupin_curve(d, theta).value();
  const takagi_taupin::TailIntegrals tails = takagi_taupin::tail_integrals(s, theta.front(), theta.back());
  ASSERT_EQ(tails.met_again.size(), 1u);
  const takagi_taupin::AngleRun run = tails.met_again[0];
  EXPECT_GT(run.first_urad, theta.back() + 40000);
  EXPECT_TRUE(takagi_taupin::in_laue_window(s, run.first_urad));
  const double middle = (run.first_urad + run.last_urad) / 2;
  const auto there = model::takagi_taupin_curve(d, std::vector<double>{run.first_urad - 500, middle}).value();
  EXPECT_LT(there.total[0], 1e-5);
  EXPECT_GT(there.total[1], 0.05);
  const model::Summary summary = model::summarize(curve, d);
  EXPECT_LT(summary.integrated_urad, 400.0);  // the first run's 386 µrad alone
  const auto named = std::find_if(summary.warnings.begin(), summary.warnings.end(), [](const std::string& w) {
    return w.starts_with("the Bragg condition is met again from ");
  });
  ASSERT_NE(named, summary.warnings.end());
  char first[32];
  std::snprintf(first, sizeof first, "from %.1f to ", run.first_urad);
  EXPECT_NE(named->find(first), std::string::npos) << *named;
  EXPECT_NE(named->find(" m or more along the plate"), std::string::npos) << *named;
}

}  // namespace
