// Every point within its tolerance of the truth: against a reference a thousand times
// tighter, over a spread of the range grid's settings, and at a point where two coarse
// passes agree with each other but not with the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/range_grid.h"
#include "peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// Unoptimized or instrumented builds run a tenth of the settings with fewer points each.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int every_nth_setting = 719;
constexpr std::size_t points = 21;
#else
constexpr int every_nth_setting = 71;
constexpr std::size_t points = 51;
#endif

Intensities uniform(const Setting& s, double dtheta_urad, int slabs) {
  const Coefficients c = coefficients(s, dtheta_urad * 1e-6, 1.0);
  return exit_intensities(c, propagate(c, deformation_line(s, c), s.thickness_m, slabs));
}

// B1 at -25.35 µrad: 29 equal slabs (the count a pass used to start from) and 58 agree to
// 7e-8, yet R of both is some 2e-7 off; the rule "two passes agree" took the 58-slab value.
TEST(Tolerance, HeldWhereTwoCoarsePassesAgreeByCoincidence) {
  const Setting s = testing::read_peer_curve(fixtures + "B1_pytte_anticlastic_free.txt").setting;
  constexpr double dtheta_urad = -25.35, tolerance = 1e-7;
  const Intensities truth = uniform(s, dtheta_urad, 2000);  // converged to rounding
  const Intensities coarse = uniform(s, dtheta_urad, 29), fine = uniform(s, dtheta_urad, 58);
  ASSERT_LT(std::fabs(fine.diffracted - coarse.diffracted), tolerance);  // the trap is there
  ASSERT_GT(std::fabs(fine.diffracted - truth.diffracted), 2 * tolerance);
  const PointSolution got = solve_point(s, dtheta_urad * 1e-6, 1.0, tolerance);
  ASSERT_TRUE(got.converged);
  EXPECT_NEAR(got.value.diffracted, truth.diffracted, tolerance);
  EXPECT_NEAR(got.value.transmission, truth.transmission, tolerance);
}

// Crystal x energy x radius x asymmetry x thickness x polarization, a spread of settings
// taking every value of each, over each one's automatic range (which needs no solving).
// Run once over all 3600 settings at 201 points each, it found no point outside.
TEST(Tolerance, EveryPointWithinItsToleranceOfAThousandfoldTighterSolution) {
  int index = 0, settings = 0, failures = 0;
  const std::vector<model::Setup> setups = range_grid::setups();
  for (const std::string& name : range_grid::crystals) {
    const auto crystal = model::load_crystal(range_grid::crystal_path(name));
    ASSERT_TRUE(crystal) << crystal.error().message;
    for (const model::Setup& setup : setups) {
      if (index++ % every_nth_setting != 0) continue;
      ++settings;
      const auto derived = model::derive(*crystal, setup);
      ASSERT_TRUE(derived) << derived.error().message;
      const auto setting = model::takagi_taupin_setting(*derived);
      ASSERT_TRUE(setting);
      const std::vector<double> grid = range_grid(automatic_range(*setting), points);
      for (const double tolerance : {1e-7, 1e-5}) {
        const Curve got = solve_curve(*setting, grid, {.tolerance = tolerance});
        const Curve reference = solve_curve(*setting, grid, {.tolerance = tolerance / 1000});
        ASSERT_EQ(got.unconverged + reference.unconverged, 0u) << range_grid::describe(name, setup);
        for (std::size_t i = 0; i < grid.size(); ++i) {
          const double off = std::max(std::fabs(got.diffracted[i] - reference.diffracted[i]),
                                      std::fabs(got.transmission[i] - reference.transmission[i]));
          if (off > tolerance && ++failures <= 10)
            ADD_FAILURE() << range_grid::describe(name, setup) << " at " << grid[i] << " urad, tolerance " << tolerance
                          << ": off by " << off;
        }
      }
    }
  }
  EXPECT_GE(settings, 5);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace takagi_taupin
