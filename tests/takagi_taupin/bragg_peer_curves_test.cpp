// Reflecting crystals against PyTTE 1.0, an independent Takagi–Taupin code, on the peer's own
// angles: peak, FWHM and integral within 1 %.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "bragg_peer_file.h"
#include "curve_shape.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

TEST(BraggPeerCurves, PeakWidthAndIntegralWithinOnePercent) {
  for (const char* file : {"G2_pytte_si111_flat_thin.txt", "G3_pytte_si660_analyser.txt"}) {
    SCOPED_TRACE(file);
    const auto peer = testing::read_bragg_peer_curve(fixtures + file);
    ASSERT_GT(peer.dtheta_urad.size(), 500u);
    ASSERT_EQ(setting_error(peer.setting), "");
    const Curve ours = solve_curve(peer.setting, peer.dtheta_urad);
    ASSERT_EQ(ours.unconverged, 0u);
    const auto a = testing::shape_of(ours.dtheta_urad, ours.diffracted);
    const auto b = testing::shape_of(peer.dtheta_urad, peer.diffracted);
    double worst = 0;
    for (std::size_t i = 0; i < ours.diffracted.size(); ++i)
      worst = std::max(worst, std::fabs(ours.diffracted[i] - peer.diffracted[i]));
    std::printf("%-32s peak %.6f  FWHM %.6f  integral %.6f (ours / peer)  max |dR| %.2e\n", file, a.peak / b.peak,
                a.fwhm / b.fwhm, a.integral / b.integral, worst);
    EXPECT_NEAR(a.peak / b.peak, 1.0, 0.01);
    EXPECT_NEAR(a.fwhm / b.fwhm, 1.0, 0.01);
    EXPECT_NEAR(a.integral / b.integral, 1.0, 0.01);
  }
}

// Outermost angles where a curve, sampled on ascending angles, first and last reaches `level`.
std::pair<double, double> edges_at(const std::vector<double>& x, const std::vector<double>& y, double level) {
  std::size_t first = 0, last = y.size() - 1;
  while (first < y.size() && y[first] < level) ++first;
  while (last > 0 && y[last] < level) --last;
  const auto cross = [&](std::size_t i, std::size_t j) {
    return x[i] + (level - y[i]) * (x[j] - x[i]) / (y[j] - y[i]);
  };
  return {first > 0 ? cross(first - 1, first) : x.front(), last + 1 < y.size() ? cross(last, last + 1) : x.back()};
}

// The peer's G4 curve cannot be compared in peak, FWHM or integral: at -146 µrad it drops from 0.25
// to 7e-4 within one 0.6 µrad step and stays there, where a plate's entrance edge spreads over a few
// Darwin widths (2.1 µrad here); its integrator stopped short of the entrance surface there (each of
// its plateau values is the running |ξ|²q0/|qh| of this solution at some depth between the reflecting
// layer and the surface). What is comparable is the back surface's edge, and the plateau as a whole
// against ray optics: the planes tilt by x/R1 along the incident ray x = -z cot a0, so the entrance
// reflects near Δθ = 0 and the back near -t cot a0 / R1.
TEST(BraggPeerCurves, AnisotropicG4BackEdgeAndPlateauFromRayOptics) {
  const auto peer = testing::read_bragg_peer_curve(fixtures + "G4_pytte_si333_anisotropic.txt");
  const Setting& s = peer.setting;
  ASSERT_EQ(setting_error(s), "");
  std::vector<double> x = peer.dtheta_urad;  // on to past the entrance edge, which the peer does not reach
  for (double v = x.back() + 1; v <= 40; v += 1) x.push_back(v);
  const Curve ours = solve_curve(s, x);
  ASSERT_EQ(ours.unconverged, 0u);
  const double level = 0.02;  // well above both tails (< 1e-4), well below both plateaus (> 0.04)
  const auto [back, entrance] = edges_at(x, ours.diffracted, level);
  const double peer_back = edges_at(peer.dtheta_urad, peer.diffracted, level).first;
  const double a0 = std::numbers::pi + s.bragg_angle_rad - s.asymmetry_rad;
  const double tilt_at_back_urad = -1e6 * s.thickness_m / std::tan(a0) / s.radius_m;
  std::printf("G4 edges at R = %.2f: ours %.2f .. %.2f, peer's back %.2f, ray optics %.2f .. 0 urad\n", level, back,
              entrance, peer_back, tilt_at_back_urad);
  EXPECT_NEAR(back, peer_back, 2.5);  // about one Darwin width
  // Refraction (3.3 µrad) and the plate's own strain through the depth (±4 µrad) shift the ends a little.
  EXPECT_NEAR(back, tilt_at_back_urad, 6.0);
  EXPECT_NEAR(entrance, 0.0, 15.0);
}

}  // namespace
}  // namespace takagi_taupin
