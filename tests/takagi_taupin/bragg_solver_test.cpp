// Reflecting crystals: walks side by side, threads, cancelling, and what is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bragg_peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/bragg_depth.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

Setting g3() { return testing::read_bragg_peer_curve(fixtures + "G3_pytte_si660_analyser.txt").setting; }

// More angles than lanes, so that lanes take new angles as theirs end; stretches that start from
// a ξ and a transmission below them, and walks that give up, among them.
TEST(BraggLanes, AnglesWalkedSideBySideGiveEachAnglesOwnWalk) {
  const Setting s = g3();
  std::vector<BraggProblem> problems;
  for (const double d : {-300.0, -60.0, -3.0, 0.0, 4.0, 9.0, 25.0, 80.0, 200.0, 6.0, 1.0}) {
    const Coefficients c = coefficients(s, d * 1e-6, 1.0);
    const LinearTerm line = deformation_line(s, c);
    BraggProblem b{{c, line, s.thickness_m / starting_slabs(s, c, line)}};
    if (d == 9.0 || d == 80.0) {  // the top third, under which ξ and D0 are given
      b.depth.thickness_m = s.thickness_m / 3;
      b.xi_below = {0.3, -0.2};
      b.transmitted_below = {0.5, 0.1};
    }
    problems.push_back(b);
  }
  for (const int max_tries : {max_slabs, 40}) {
    std::vector<BraggAmplitudes> together(problems.size());
    bragg_walk_each(problems, s.thickness_m, 1e-8, max_tries, together);
    int converged = 0;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      BraggAmplitudes alone;
      bragg_walk_each(std::span(&problems[i], 1), s.thickness_m, 1e-8, max_tries, std::span(&alone, 1));
      SCOPED_TRACE(std::to_string(i) + " of at most " + std::to_string(max_tries));
      EXPECT_EQ(together[i].converged, alone.converged);
      EXPECT_EQ(together[i].slabs, alone.slabs);
      EXPECT_EQ(together[i].rejected, alone.rejected);
      EXPECT_EQ(together[i].surfaces.D0, alone.surfaces.D0);
      EXPECT_EQ(together[i].surfaces.Dh, alone.surfaces.Dh);
      converged += alone.converged;
    }
    if (max_tries == 40) {
      EXPECT_LT(converged, static_cast<int>(problems.size()));
    } else {
      EXPECT_EQ(converged, static_cast<int>(problems.size()));
    }
  }
}

// With tables (2001 angles) and without (a point alone), on threads of a pool made for the call or
// kept by the caller.
TEST(BraggThreads, EveryThreadCountGivesTheSameCurveAndAPointAloneItsOwnValue) {
  Setting s = g3();
  s.polarization = Polarization::unpolarized;
  const std::vector<double> x = range_grid(automatic_range(s), default_range_points);
  ASSERT_FALSE(shared_depth(s, x).tables[0].empty());
  const Curve one = solve_curve(s, x, {.threads = 1});
  ASSERT_EQ(one.unconverged, 0u);
  WorkerPool kept(3);
  struct Case {
    unsigned threads;
    WorkerPool* pool;
  };
  for (const Case c : {Case{2, nullptr}, Case{0, nullptr}, Case{3, &kept}}) {
    const Curve many = solve_curve(s, x, {.threads = c.threads, .pool = c.pool});
    EXPECT_EQ(many.diffracted, one.diffracted) << c.threads;
    EXPECT_EQ(many.transmission, one.transmission) << c.threads;
    EXPECT_EQ(many.s.Dh, one.s.Dh) << c.threads;
    EXPECT_EQ(many.p.D0, one.p.D0) << c.threads;
  }
  // A few of the angles alone walk the whole depth, each as solve_point gives it, and agree with
  // the tables' values to the two tolerances.
  const std::size_t picked[] = {100, 900, 1500};
  std::vector<double> few;
  for (const std::size_t j : picked) few.push_back(x[j]);
  const Curve short_curve = solve_curve(s, few);
  for (std::size_t k = 0; k < few.size(); ++k) {
    const double theta = s.bragg_angle_rad + few[k] * 1e-6;
    const PointSolution p = solve_point(s, few[k] * 1e-6, polarization_factor(true, theta), default_tolerance);
    EXPECT_EQ(p.value.diffracted, short_curve.p.diffracted[k]);
    EXPECT_EQ(p.exit.Dh, short_curve.p.Dh[k]);
    EXPECT_NEAR(short_curve.diffracted[k], one.diffracted[picked[k]], 2 * default_tolerance);
  }
}

TEST(BraggThreads, ACancelFlagSetFromAnotherThreadStopsTheCurve) {
  // Half a millimetre of Si 660, strongly bent, on many angles outside any table: each angle
  // walks the whole depth, some seconds of work on two threads.
  Setting s = g3();
  s.thickness_m = 0.5e-3;
  s.radius_m = 0.3;
  std::vector<double> x;
  for (double d = -3000.0; d < 3000.0; d += 0.05) x.push_back(d);
  std::atomic<bool> cancel{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  const Curve c = solve_curve(s, x, {.threads = 2, .cancel = &cancel}, SharedDepth{});
  EXPECT_TRUE(c.cancelled);
  EXPECT_GT(c.unconverged, x.size() / 2);
}

TEST(BraggSetting, NeitherLaueNorBraggIsRefusedWithTheReason) {
  Setting s = g3();
  s.asymmetry_rad = -0.5 * std::numbers::pi;  // γ0 < 0: the beam would enter through the back
  EXPECT_EQ(setting_error(s),
            "neither a Laue nor a Bragg case: sin(asymmetry - Bragg angle) must be positive and sin(asymmetry + "
            "Bragg angle) not zero");
  EXPECT_THROW(solve_curve(s, std::vector<double>{0.0}), std::invalid_argument);
  s.asymmetry_rad = std::numbers::pi;
  EXPECT_EQ(setting_error(s), "");
}

}  // namespace
}  // namespace takagi_taupin
