// Curves through the tables their angles share: within the tolerance of each angle walked
// alone, and the same however the points are split.
#include "takagi_taupin/depth_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// Reads the fixture anew and returns it by value, so a test can change its copy without touching
// another's.
Setting b1() { return testing::read_peer_curve(fixtures + "B1_pytte_anticlastic_free.txt").setting; }

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
// Each compared point costs at least one solution a thousand times tighter than the curve, so slow
// builds check 22 of the 801 points and optimized ones 267.
constexpr std::size_t every_nth_point = 37;
#else
constexpr std::size_t every_nth_point = 3;
#endif

struct Case {
  const char* name;
  Setting setting;
  std::size_t spans = 1;  // the least number of spans of tables that serve it
};

// Each variation starts again from b1(), so the changes of one case do not carry over into the
// next.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"B1", b1()});
  Setting s = b1();
  s.radius_m = -1.0;  // bent hard the other way round, p polarized
  s.polarization = Polarization::p;
  c.push_back({"R -1 m, p", s});
  s = b1();
  s.thickness_m = 5e-3;
  s.polarization = Polarization::unpolarized;
  c.push_back({"5 mm, unpolarized", s});
  s = b1();
  s.asymmetry_rad = s.bragg_angle_rad + 0.5;  // 29° from grazing: p and y change 30 times faster
  s.radius_m = 5.0;
  c.push_back({"asymmetric", s});
  s = b1();
  s.asymmetry_rad = s.bragg_angle_rad + 0.1;  // 5.7° from grazing: the range is 12 mrad wide
  s.radius_m = 2.0;
  s.thickness_m = 2e-3;
  c.push_back({"near grazing", s, 2});
  return c;
}

// Solves each case once through tables and compares single angles with solve_point at a tolerance
// of 1e-10, tight enough for its own error to be negligible beside the 1e-7 under test.
TEST(DepthTables, CurvesThroughThemHoldTheToleranceOfEachAngleWalkedAlone) {
  constexpr double tolerance = 1e-7;
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    const std::vector<double> grid = range_grid(automatic_range(k.setting), 801);
    const SharedDepth shared = shared_depth(k.setting, grid, {.tolerance = tolerance});
    // Without this check the test could pass on angles that were all walked alone, with no table
    // used. tables has one entry per polarization state, each a list of spans, and the second is
    // looked at just for unpolarized settings.
    ASSERT_GE(shared.tables[0].size(), k.spans);
    if (k.setting.polarization == Polarization::unpolarized) {
      ASSERT_FALSE(shared.tables[1].empty());
    }
    const Curve got = solve_curve(k.setting, grid, {.tolerance = tolerance}, shared);
    ASSERT_EQ(got.unconverged, 0u);
    int out = 0;
    for (std::size_t i = 0; i < grid.size(); i += every_nth_point) {
      // The grid is in µrad and solve_point takes radians. The polarization factor is taken at the
      // angle of the point itself, not at the Bragg angle.
      const double dtheta_rad = grid[i] * 1e-6, theta = k.setting.bragg_angle_rad + dtheta_rad;
      const bool both = k.setting.polarization == Polarization::unpolarized;
      // For an unpolarized setting the flag is false here, so this is the s solution; the p
      // solution is added below and the truth is the mean of the two intensities.
      const PointSolution s =
          solve_point(k.setting, dtheta_rad, polarization_factor(k.setting.polarization == Polarization::p, theta),
                      tolerance / 1000);
      Intensities truth = s.value;
      if (both) {
        const PointSolution p = solve_point(k.setting, dtheta_rad, polarization_factor(true, theta), tolerance / 1000);
        truth = {(s.value.diffracted + p.value.diffracted) / 2.0, (s.value.transmission + p.value.transmission) / 2.0};
      }
      const double off = std::max(std::fabs(got.diffracted[i] - truth.diffracted),
                                  std::fabs(got.transmission[i] - truth.transmission));
      // Written as a negated <= so that an off of NaN counts as out too, which a plain > would
      // miss. Five points at most are reported one by one, but out goes on counting.
      if (!(off <= tolerance) && ++out <= 5) ADD_FAILURE() << "at " << grid[i] << " urad: off by " << off;
    }
    EXPECT_EQ(out, 0);
  }
}

// Equality is to the bit, so a point's value may depend neither on its neighbours in the call nor
// on the number of threads. The pieces must all get the tables built for the full grid, since
// tables made from a piece's own few angles could differ. With 600 points, pieces of 7 end in one
// of 5 and pieces of 256 in one of 88.
TEST(DepthTables, ACurveSolvedInPiecesIsTheWholeCurve) {
  Setting s = b1();
  s.polarization = Polarization::unpolarized;
  const std::vector<double> grid = range_grid(automatic_range(s), 600);
  const SharedDepth shared = shared_depth(s, grid);
  ASSERT_FALSE(shared.tables[0].empty() || shared.tables[1].empty());
  const Curve whole = solve_curve(s, grid, {.threads = 3});
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{256}}) {
    for (std::size_t first = 0; first < grid.size(); first += piece) {
      const std::span<const double> some(grid.data() + first, std::min(piece, grid.size() - first));
      const Curve part = solve_curve(s, some, {.threads = 1}, shared);
      for (std::size_t i = 0; i < some.size(); ++i) {
        ASSERT_EQ(part.diffracted[i], whole.diffracted[first + i]) << piece << " " << some[i];
        ASSERT_EQ(part.transmission[i], whole.transmission[first + i]) << piece << " " << some[i];
      }
    }
  }
}

// A setting's angles taken as a family, through the tables over the same x: the angle curve to
// the bit, and with a break at the middle angle no span across it, the points still held.
TEST(DepthTables, AFamilyOfPointsIsSolvedAsAnAngleCurveIs) {
  Setting s = b1();
  s.polarization = Polarization::unpolarized;
  const std::vector<double> grid = range_grid(automatic_range(s), 600);
  std::vector<double> x;
  for (double d : grid) x.push_back(d * 1e-6);
  // The position in this array is the state number that a FamilyPoint carries: 0 for s, 1 for p.
  const EquationAt states[] = {angle_equations(s, false), angle_equations(s, true)};
  std::vector<FamilyPoint> points;
  // The states alternate, so grid[i] has its s point at 2 * i and its p point at 2 * i + 1, which
  // the comparisons below rely on.
  for (double d : x)
    for (int k = 0; k < 2; ++k) points.push_back({&s, d, k});
  const Curve curve = solve_curve(s, grid);
  const std::vector<PointSolution> same = solve_points(points, shared_depth(states, s.thickness_m, x, {}, {}), 1e-7);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    ASSERT_EQ(same[2 * i].value.diffracted, curve.s.diffracted[i]) << grid[i];
    ASSERT_EQ(same[2 * i + 1].value.transmission, curve.p.transmission[i]) << grid[i];
    ASSERT_EQ(same[2 * i].exit.Dh, curve.s.Dh[i]) << grid[i];
  }

  const double middle[] = {x[300]};
  const SharedDepth split = shared_depth(states, s.thickness_m, x, middle, {});
  for (const std::vector<DepthTables>& state : split.tables) {
    ASSERT_GE(state.size(), 2u);
    // A span lies wholly below the break or starts at or above it, so the break angle itself
    // belongs to the upper side.
    for (const DepthTables& t : state) EXPECT_TRUE(t.last_dtheta_rad < middle[0] || t.first_dtheta_rad >= middle[0]);
  }
  const std::vector<PointSolution> held = solve_points(points, split, 1e-7);
  // Both possible steps, 3 and 37, are odd, so the index changes parity each time and s and p
  // points are checked in turn; an even step would test s alone.
  for (std::size_t i = 0; i < points.size(); i += every_nth_point) {
    const FamilyPoint& p = points[i];
    const PointSolution truth =
        solve_point(s, p.dtheta_rad, polarization_factor(p.state == 1, s.bragg_angle_rad + p.dtheta_rad), 1e-10);
    EXPECT_NEAR(held[i].value.diffracted, truth.value.diffracted, 1e-7) << p.dtheta_rad;
    EXPECT_NEAR(held[i].value.transmission, truth.value.transmission, 1e-7) << p.dtheta_rad;
  }
}

// Each refused call differs in one respect from the valid one at the end, which shows that the
// refusal comes from that respect and not from the empty tables. With no tables given, the
// accepted point must equal solve_point exactly; the factor 1.0 is that of s polarization.
TEST(DepthTables, SolvePointsRefusesPointsOfTwoPlatesAStateNotThereAndNoTolerance) {
  const Setting s = b1();
  Setting thicker = s;
  thicker.thickness_m *= 2.0;
  const FamilyPoint of_two[] = {{&s, 0.0, 0}, {&thicker, 0.0, 0}};
  const FamilyPoint no_p[] = {{&s, 0.0, 1}};  // an s setting has one state
  const FamilyPoint one[] = {{&s, 0.0, 0}};
  EXPECT_THROW(solve_points(of_two, {}, 1e-7), std::invalid_argument);
  EXPECT_THROW(solve_points(no_p, {}, 1e-7), std::invalid_argument);
  EXPECT_THROW(solve_points(one, {}, 0.0), std::invalid_argument);
  EXPECT_EQ(solve_points(one, {}, 1e-7)[0].value.diffracted, solve_point(s, 0.0, 1.0, 1e-7).value.diffracted);
}

}  // namespace
}  // namespace takagi_taupin
