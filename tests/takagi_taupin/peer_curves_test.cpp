// Against PyTTE 1.0, an independent Takagi–Taupin code: on the peer's own angles, with the
// susceptibilities and Bragg angle of its file header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "curve_shape.h"
#include "peer_file.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

using testing::read_peer_curve;
using testing::shape_of;

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// The peer is the base. A peer value of zero gives infinity or NaN, and the bounds below fail on
// either.
double relative(double ours, double peer) { return std::fabs(ours / peer - 1.0); }

struct PeerCase {
  const char* file;
  const char* what;
};

const PeerCase peer_cases[] = {
    {"F1_pytte_flat.txt", "flat, symmetric, Pendellösung"},
    {"B1_pytte_anticlastic_free.txt", "bent, anticlastic free"},
    {"B1_pytte_anticlastic_suppressed.txt", "bent, anticlastic suppressed"},
    {"M1p_pytte_anticlastic_free.txt", "bent the other way round (asymmetry 116.22°)"},
};

TEST(PeerCurves, PeakWidthIntegralAndEveryPointAgree) {
  for (const PeerCase& pc : peer_cases) {
    SCOPED_TRACE(pc.file);
    const auto peer = read_peer_curve(fixtures + pc.file);
    // With empty columns the point loop would compare nothing and pass.
    ASSERT_GT(peer.dtheta_urad.size(), 1000u);
    const Curve ours = solve_curve(peer.setting, peer.dtheta_urad);
    ASSERT_EQ(ours.unconverged, 0u);
    double worst_r = 0, worst_t = 0;
    // The solver ran on the peer's own angle list, so index i is the same angle in both curves.
    for (std::size_t i = 0; i < ours.diffracted.size(); ++i) {
      worst_r = std::max(worst_r, std::fabs(ours.diffracted[i] - peer.diffracted[i]));
      worst_t = std::max(worst_t, std::fabs(ours.transmission[i] - peer.transmission[i]));
    }
    const auto a = shape_of(ours.dtheta_urad, ours.diffracted);
    const auto b = shape_of(peer.dtheta_urad, peer.diffracted);
    std::printf("%-40s peak %.5f/%.5f  FWHM %.4f/%.4f urad  integral %.5f/%.5f urad  max |dR| %.2e |dT| %.2e\n",
                pc.what, a.peak, b.peak, a.fwhm, b.fwhm, a.integral, b.integral, worst_r, worst_t);
    EXPECT_LT(relative(a.peak, b.peak), 0.005);
    EXPECT_LT(relative(a.fwhm, b.fwhm), 0.005);
    EXPECT_LT(relative(a.integral, b.integral), 0.005);
    // Absolute bounds, unlike the ratios above, since near-zero intensities in the tails would
    // make a ratio meaningless.
    EXPECT_LT(worst_r, 0.005);
    EXPECT_LT(worst_t, 0.005);
  }
}

// Local maxima standing out by more than `prominence` over the last minimum.
int oscillations(const std::vector<double>& y, double prominence) {
  // With prominence 0.05, the values 0, 0.3, 0.2, 0.22, 0.1 give 1: the peak at 0.3 stands 0.3
  // above its low, the one at 0.22 only 0.02. A rise still under way at the end is not counted,
  // and y must not be empty.
  int count = 0;
  double low = y.front();
  bool rising = false;
  for (std::size_t i = 1; i < y.size(); ++i) {
    if (y[i] < y[i - 1] && rising && y[i - 1] - low > prominence) ++count;
    // Must follow the count, which needs the old low. The first fall after a rise starts a new
    // minimum, so the next peak is measured from its own dip.
    if (y[i] < y[i - 1]) low = rising ? y[i] : std::min(low, y[i]);
    rising = y[i] > y[i - 1];
  }
  return count;
}

TEST(PeerCurves, FlatSymmetricPlateShowsTheSamePendellosungFringes) {
  const auto peer = read_peer_curve(fixtures + "F1_pytte_flat.txt");
  const Curve ours = solve_curve(peer.setting, peer.dtheta_urad);
  const int theirs = oscillations(peer.diffracted, 0.05);
  // Keeps the equality below from holding for two curves without fringes.
  EXPECT_GE(theirs, 4);
  EXPECT_EQ(oscillations(ours.diffracted, 0.05), theirs);
}

}  // namespace
}  // namespace takagi_taupin
