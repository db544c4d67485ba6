// The angles at which a reflecting crystal has a curve, and the automatic range within them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bragg_peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/geometry.h"
#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

using std::numbers::pi;
constexpr double degree = pi / 180;

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

Setting peer_setting(const char* file) { return testing::read_bragg_peer_curve(fixtures + file).setting; }

// Si 111 at 8 keV: θB 14.31°, critical angle 0.224°.
Setting si_111(double asymmetry_deg, double thickness_m = 20e-6, double radius_m = 0.0) {
  Setting s = peer_setting("G2_pytte_si111_flat_thin.txt");
  s.asymmetry_rad = asymmetry_deg * degree;
  s.thickness_m = thickness_m;
  s.radius_m = radius_m;
  return s;
}

TEST(BraggWindow, StartsWhereABeamGrazesTheSurfaceAndEndsAtNormalIncidence) {
  struct Case {
    double asymmetry_deg;
    double low_deg;  // θ at the window's low end; the high one is 90°
    WindowEdge first;
  };
  const double g = std::asin(critical_angle_rad(si_111(180))) / degree;
  const Case cases[] = {
      {180.0, g, WindowEdge::entrance_surface},
      {-180.0, g, WindowEdge::entrance_surface},          // the same cut a turn away
      {194.0, 14.0 + g, WindowEdge::entrance_surface},    // grazing incidence
      {166.0, 14.0 + g, WindowEdge::reflecting_surface},  // grazing exit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asymmetry_deg);
    const Setting s = si_111(c.asymmetry_deg);
    ASSERT_EQ(geometry_at(s.asymmetry_rad, s.bragg_angle_rad), Geometry::bragg);
    ASSERT_EQ(setting_error(s), "");
    const LaueWindow w = laue_window(s);
    EXPECT_NEAR(w.first_urad, (c.low_deg * degree - s.bragg_angle_rad) * 1e6, 1e-6);
    EXPECT_NEAR(w.last_urad, (pi / 2 - s.bragg_angle_rad) * 1e6, 1e-6);
    EXPECT_EQ(w.first_edge, c.first);
    EXPECT_EQ(w.last_edge, WindowEdge::normal);
    // Inside: a Bragg case with both beams above the critical angle; a µrad beyond either end, not.
    const double hair = 1.0;
    for (const double d : {w.first_urad + hair, (w.first_urad + w.last_urad) / 2, w.last_urad - hair}) {
      EXPECT_TRUE(in_laue_window(s, d)) << d;
      const ScanGeometry geo = scan_geometry(s, d * 1e-6);
      EXPECT_GT(geo.gamma_0, critical_angle_rad(s));
      EXPECT_LT(geo.gamma_h, -critical_angle_rad(s));
    }
    EXPECT_FALSE(in_laue_window(s, w.first_urad - hair));
    EXPECT_FALSE(in_laue_window(s, w.last_urad + hair));
  }
}

// Over its tail-checked range a curve holds its plateau (the depths where the Bragg condition is
// met, bent) or its Darwin width (flat), stays in the window, and ends below 1 % of its peak.
TEST(BraggWindow, TheRangeHoldsThePlateauAndEndsBelowOnePercentOfThePeak) {
  struct Case {
    const char* what;
    Setting setting;
  };
  Setting g3 = peer_setting("G3_pytte_si660_analyser.txt"), g4 = peer_setting("G4_pytte_si333_anisotropic.txt");
  const Case cases[] = {
      {"Si 660 analyser", g3},
      {"Si 333 anisotropic, asymmetric", g4},
      {"Si 111 flat, 1 mm", si_111(180, 1e-3)},
      {"Si 111 flat, 2 um (wide Pendellosung tails)", si_111(180, 2e-6)},
      {"Si 111 bent, grazing incidence near the critical angle", si_111(194.0, 50e-6, 1.0)},
      {"Si 111 bent, grazing exit", si_111(166.0, 50e-6, -1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Setting& s = c.setting;
    const LaueWindow w = laue_window(s);
    const Range r = tail_checked_range(s, default_tolerance, 0);
    EXPECT_GE(r.first_urad, w.first_urad);
    EXPECT_LE(r.last_urad, w.last_urad);
    const std::vector<double> x = range_grid(r, default_range_points);
    const Curve curve = solve_curve(s, x);
    ASSERT_EQ(curve.unconverged, 0u);
    const double peak = *std::max_element(curve.diffracted.begin(), curve.diffracted.end());
    if (!r.first_at_window_edge) {
      EXPECT_LT(curve.diffracted.front(), 0.01 * peak);
    }
    if (!r.last_at_window_edge) {
      EXPECT_LT(curve.diffracted.back(), 0.01 * peak);
    }
    for (const double z : {0.0, -s.thickness_m}) {
      const double resonance = resonance_urad(s, z);
      EXPECT_GE(resonance, r.first_urad) << z;  // at the window's edge where it runs on beyond
      EXPECT_LE(resonance, r.last_urad) << z;
    }
    std::printf("%-56s range %9.2f .. %9.2f urad%s%s, ends %.1e %.1e of the peak %.3f\n", c.what, r.first_urad,
                r.last_urad, r.first_at_window_edge ? " (low end at the window)" : "",
                r.last_at_window_edge ? " (high end at the window)" : "", curve.diffracted.front() / peak,
                curve.diffracted.back() / peak, peak);
  }
}

double integral(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0;
  for (std::size_t i = 1; i < x.size(); ++i) sum += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2;
  return sum;
}

// The curve's integral over its range with the tails beyond it is that of a curve ten ranges wider
// on each side (or to the window's edge), to 0.2 %; without them a thick flat crystal's range leaves
// over 1 % out.
TEST(BraggWindow, TheTailsHoldWhatTheRangeLeavesOut) {
  struct Case {
    const char* what;
    Setting setting;
  };
  const Case cases[] = {
      {"Si 660 analyser", peer_setting("G3_pytte_si660_analyser.txt")},
      {"Si 111 flat, 1 mm", si_111(180, 1e-3)},
      {"Si 111 flat, 5 um", si_111(180, 5e-6)},
      {"Si 111 bent, grazing exit", si_111(166.0, 50e-6, -1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Setting& s = c.setting;
    const Range r = tail_checked_range(s, default_tolerance, 0);
    const std::vector<double> x = range_grid(r, default_range_points);
    const double in = integral(x, solve_curve(s, x).diffracted);
    const TailIntegrals tails = tail_integrals(s, r.first_urad, r.last_urad, default_tolerance, 0);
    const LaueWindow w = laue_window(s);
    const double width = r.last_urad - r.first_urad, hair = 1e-6 * width;
    const Range wide{std::max(w.first_urad + hair, r.first_urad - 10 * width),
                     std::min(w.last_urad - hair, r.last_urad + 10 * width)};
    const std::vector<double> xw = range_grid(wide, 21 * (default_range_points - 1) + 1);
    const double all = integral(xw, solve_curve(s, xw).diffracted);
    const double with_tails = in + tails.below_urad + tails.above_urad;
    std::printf("%-28s range and tails %.5f of the wider curve's integral (the range alone %.5f)\n", c.what,
                with_tails / all, in / all);
    EXPECT_NEAR(with_tails / all, 1.0, 0.002);
  }
}

}  // namespace
}  // namespace takagi_taupin
