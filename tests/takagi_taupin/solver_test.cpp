// Error control, failure reporting and threads.
#include "takagi_taupin/solver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer_file.h"
#include "takagi_taupin/adaptive_depth.h"

namespace takagi_taupin {
namespace {

// Drives solve_curve and the depth walk beneath it with settings built on one recorded B1 curve,
// and checks what comes back when the error control succeeds, gives up, is cancelled or is spread
// over lanes and threads. Tests take a Setting from b1(), often change a few fields, and pass
// angle offsets in µrad. An angle without a solution shows in two places, as NaN in the
// intensities and in the unconverged count. The lane and thread tests ask for exact equality, so
// sharing out the work must leave each angle's arithmetic unchanged.
const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

Setting b1() { return testing::read_peer_curve(fixtures + "B1_pytte_anticlastic_free.txt").setting; }

// Adds step repeatedly, so last is included only if the sum lands on it or just below: angles(0,
// 10, 1) gives 11 values, while -100 to 100 by 0.3 stops near 99.8. step must be positive, or the
// loop does not end.
std::vector<double> angles(double first, double last, double step) {
  std::vector<double> a;
  for (double d = first; d <= last; d += step) a.push_back(d);
  return a;
}

TEST(ErrorControl, HalvingTheToleranceMovesNoPointByMoreThan1e6) {
  Setting strong = b1();
  strong.radius_m = -2.0;  // bent hard, the other way round, p polarized
  strong.polarization = Polarization::p;
  for (const Setting& s : {b1(), strong}) {
    const auto a = angles(-250.0, 250.0, 0.5);
    const Curve loose = solve_curve(s, a);
    const Curve tight = solve_curve(s, a, {.tolerance = SolveOptions{}.tolerance / 2});
    ASSERT_EQ(loose.unconverged + tight.unconverged, 0u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(loose.diffracted[i], tight.diffracted[i], 1e-6) << a[i];
      EXPECT_NEAR(loose.transmission[i], tight.transmission[i], 1e-6) << a[i];
    }
  }
}

TEST(ErrorControl, AnUnreachableToleranceGivesNaNAndCountsIt) {
  const auto a = angles(0.0, 10.0, 1.0);
  // Positive, so it passes the check that refuses a tolerance of 0, yet far below what rounding in
  // doubles can reach.
  const Curve c = solve_curve(b1(), a, {.tolerance = 1e-300});
  EXPECT_EQ(c.unconverged, a.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(std::isnan(c.diffracted[i]) && std::isnan(c.transmission[i]));
}

// 1000 mm (what a thickness of 0 stands for), bent to 1 m: some 10⁵ slabs' worth of
// bending lengths, most of it below the tolerance after the first few centimetres.
TEST(ErrorControl, AMetreThickPlateConvergesToItsAbsorbedValues) {
  Setting s = b1();
  s.thickness_m = 1.0;
  s.radius_m = 1.0;
  const auto a = angles(-100.0, 100.0, 10.0);
  const Curve c = solve_curve(s, a);
  EXPECT_EQ(c.unconverged, 0u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_GE(c.diffracted[i], 0.0) << a[i];
    // A plate this thick absorbs both beams, so their sum may differ from zero only by the
    // permitted error.
    EXPECT_LE(c.diffracted[i] + c.transmission[i], SolveOptions{}.tolerance) << a[i];
  }
}

TEST(ErrorControl, AnglesOutsideTheLaueCaseAreNaNAndCounted) {
  Setting s = b1();
  s.asymmetry_rad = s.bragg_angle_rad + 1e-4;  // γ0 falls to zero 100 µrad above the Bragg angle
  // One angle lies 100 µrad inside the limit and the other 50 µrad beyond it, so exactly one is
  // counted.
  const Curve c = solve_curve(s, std::vector<double>{0.0, 150.0});
  EXPECT_EQ(c.unconverged, 1u);
  EXPECT_FALSE(std::isnan(c.diffracted[0]));
  EXPECT_TRUE(std::isnan(c.diffracted[1]));
}

// More angles than lanes, so that lanes take new angles as theirs end; a flat plate's and
// an unconverging walk among them.
TEST(Lanes, AnglesWalkedSideBySideGiveEachAnglesOwnWalk) {
  const Setting s = b1();
  std::vector<DepthProblem> problems;
  for (double d : {-300.0, -40.0, -3.0, 0.0, 4.0, 9.0, 25.0, 80.0, 200.0, 6.0, 1.0}) {
    const Coefficients c = coefficients(s, d * 1e-6, 1.0);
    const LinearTerm line = d == 9.0 ? LinearTerm{} : deformation_line(s, c);
    problems.push_back({c, line, s.thickness_m / (d == -3.0 ? 1e6 : starting_slabs(s, c, line))});
  }
  // The large limit lets every walk converge; 60 tries makes at least one give up, so lanes are
  // also refilled after a failed walk.
  for (const int max_tries : {max_slabs, 60}) {
    std::vector<DepthSolution> lanes_out(problems.size());
    propagate_within_each(problems, s.thickness_m, 1e-8, max_tries, lanes_out);
    int converged = 0;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const DepthSolution one =
          propagate_within(problems[i].c, problems[i].s, s.thickness_m, 1e-8, problems[i].first_slab_m, max_tries);
      SCOPED_TRACE(std::to_string(i) + " of at most " + std::to_string(max_tries));
      EXPECT_EQ(lanes_out[i].converged, one.converged);
      // Equal slab and rejection counts show that both walks took the same course, not merely that
      // they ended at the same amplitudes.
      EXPECT_EQ(lanes_out[i].slabs, one.slabs);
      EXPECT_EQ(lanes_out[i].rejected, one.rejected);
      EXPECT_EQ(lanes_out[i].exit.D0, one.exit.D0);
      EXPECT_EQ(lanes_out[i].exit.Dh, one.exit.Dh);
      converged += one.converged;
    }
    // Both kinds of end among the walks compared.
    if (max_tries == 60) EXPECT_LT(converged, static_cast<int>(problems.size()));
    else EXPECT_EQ(converged, static_cast<int>(problems.size()));
  }
}

// Threads of a pool made for the call or kept by the caller, as many as asked or fewer.
TEST(Threads, EveryThreadCountGivesTheSameCurve) {
  const auto a = angles(-100.0, 100.0, 0.3);
  const Curve one = solve_curve(b1(), a, {.threads = 1});
  WorkerPool kept(4);
  struct Case {
    unsigned threads;
    WorkerPool* pool;
  };
  for (const Case c : {Case{2, nullptr}, Case{7, nullptr}, Case{0, nullptr}, Case{4, &kept}, Case{7, &kept}}) {
    const Curve many = solve_curve(b1(), a, {.threads = c.threads, .pool = c.pool});
    EXPECT_EQ(many.diffracted, one.diffracted) << c.threads;
    EXPECT_EQ(many.transmission, one.transmission) << c.threads;
  }
}

TEST(Threads, ACancelFlagSetFromAnotherThreadStopsTheCurve) {
  // A degree from grazing, 5 mm: each angle walks most of the depth by itself, some
  // minutes of work on two threads.
  Setting s = b1();
  s.asymmetry_rad = s.bragg_angle_rad + 0.6 * std::numbers::pi / 180.0;
  s.thickness_m = 5e-3;
  const auto a = angles(-80.0, 110.0, 0.004);
  // Declared before the jthread, whose destructor joins, so the flag outlives the thread that
  // writes it.
  std::atomic<bool> cancel{false};
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
  });
  const Curve c = solve_curve(s, a, {.threads = 2, .cancel = &cancel});
  EXPECT_TRUE(c.cancelled);
  // Angles left unsolved by the cancel count as unconverged; 50 ms is a small part of the work, so
  // they must be the majority.
  EXPECT_GT(c.unconverged, a.size() / 2);
  // The flag is still set here, so even a curve of three angles has to report the cancel.
  const Curve whole = solve_curve(b1(), angles(0.0, 1.0, 0.5), {.cancel = &cancel});
  EXPECT_TRUE(whole.cancelled);
}

TEST(Setting, RejectedSettingsThrowWithTheReason) {
  struct Bad {
    void (*spoil)(Setting&);
    const char* reason;
  };
  const Bad cases[] = {
      {[](Setting& s) { s.thickness_m = 0; }, "thickness"},
      {[](Setting& s) { s.wavelength_m = NAN; }, "wavelength"},
      {[](Setting& s) { s.bragg_angle_rad *= 1.001; }, "does not match"},
      {[](Setting& s) { s.asymmetry_rad = -0.5; }, "Laue"},
      {[](Setting& s) { s.poisson_ratio = 0.7; }, "Poisson"},
      {[](Setting& s) {
         s.chi_h = {INFINITY, 0};
       },
       "susceptibilities"},
  };
  for (const Bad& bad : cases) {
    Setting s = b1();
    bad.spoil(s);
    EXPECT_NE(setting_error(s).find(bad.reason), std::string::npos) << setting_error(s);
    EXPECT_THROW(solve_curve(s, std::vector<double>{0.0}), std::invalid_argument) << bad.reason;
  }
  EXPECT_EQ(setting_error(b1()), "");
  EXPECT_THROW(solve_curve(b1(), std::vector<double>{0.0}, {.tolerance = 0}), std::invalid_argument);
}

}  // namespace
}  // namespace takagi_taupin
