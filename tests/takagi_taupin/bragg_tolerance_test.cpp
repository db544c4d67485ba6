// Every point of a reflecting crystal within its tolerance of the truth: against a solution a
// thousand times tighter, over a grid of Bragg settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "bragg_peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// Two passes: few points, where every angle walks alone, and many, where tables carry most of them.
struct Pass {
  std::size_t points;
  int every_nth_setting;
};
// Unoptimized or instrumented builds run a few of the settings with fewer points each.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr Pass passes[] = {{21, 23}, {401, 71}};
#else
constexpr Pass passes[] = {{51, 1}, {1001, 7}};
#endif

// Crystal x radius x asymmetry x thickness x polarization x holding.
TEST(BraggTolerance, EveryPointWithinItsToleranceOfAThousandfoldTighterSolution) {
  for (const Pass& pass : passes) {
    int index = 0, settings = 0, tabled = 0, failures = 0;
    double worst_ratio = 0;
    for (const char* file :
         {"G2_pytte_si111_flat_thin.txt", "G3_pytte_si660_analyser.txt", "G4_pytte_si333_anisotropic.txt"}) {
      const Setting base = testing::read_bragg_peer_curve(fixtures + file).setting;
      for (const double radius : {0.5, -1.0, 2.0, 20.0})
        for (const double tilt : {0.0, 0.6, -0.6})  // of the asymmetry from 180°, in Bragg angles
          for (const double thickness : {20e-6, 150e-6, 500e-6})
            for (const Polarization pol : {Polarization::s, Polarization::p}) {
              if (index++ % pass.every_nth_setting != 0) continue;
              Setting s = base;
              s.elasticity.reset();
              s.radius_m = radius;
              s.asymmetry_rad = std::numbers::pi + tilt * s.bragg_angle_rad;
              s.thickness_m = thickness;
              s.polarization = pol;
              s.holding = index % 2 == 0 ? Holding::free : Holding::held;
              ++settings;
              const std::string what = std::string(file) + " R " + std::to_string(radius) + " tilt " +
                                       std::to_string(tilt) + " t " + std::to_string(thickness) +
                                       (pol == Polarization::p ? " p" : " s");
              const std::vector<double> grid = range_grid(automatic_range(s), pass.points);
              for (const double tolerance : {1e-7, 1e-5}) {
                const SharedDepth shared = shared_depth(s, grid, {.tolerance = tolerance});
                if (tolerance == 1e-7 && !shared.tables[0].empty()) ++tabled;
                const Curve got = solve_curve(s, grid, {.tolerance = tolerance}, shared);
                const Curve reference = solve_curve(s, grid, {.tolerance = tolerance / 1000});
                ASSERT_EQ(got.unconverged + reference.unconverged, 0u) << what;
                for (std::size_t i = 0; i < grid.size(); ++i) {
                  const double off = std::max(std::fabs(got.diffracted[i] - reference.diffracted[i]),
                                              std::fabs(got.transmission[i] - reference.transmission[i]));
                  worst_ratio = std::max(worst_ratio, off / tolerance);
                  if (off > tolerance && ++failures <= 10)
                    ADD_FAILURE() << what << " at " << grid[i] << " urad of " << pass.points << ", tolerance "
                                  << tolerance << ": off by " << off;
                }
              }
            }
    }
    std::printf("%d Bragg settings (%d with tables), %zu points each: %d points out, worst error / tolerance %.3f\n",
                settings, tabled, pass.points, failures, worst_ratio);
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
}  // namespace takagi_taupin
