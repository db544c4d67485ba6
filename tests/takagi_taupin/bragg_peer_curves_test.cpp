// Reflecting crystals against PyTTE 1.0, an independent Takagi–Taupin code, on the peer's own
// angles: peak, FWHM and integral within 1 %.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace takagi_taupin
