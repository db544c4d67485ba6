// The automatic Δθ range: the whole curve inside, its two ends down in the tails.
#include "takagi_taupin/automatic_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

struct Named {
  std::string name;
  Setting setting;
};

// Si, Ge, diamond and GaAs from 20 to 90 keV, radii 1 to 100 m of both signs, asymmetries 30° to 89°
// (and one beyond 90°); susceptibilities from xraylib.
std::vector<Named> range_settings() {
  std::ifstream in(std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/range_settings.txt");
  std::vector<Named> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    Named n;
    Setting& s = n.setting;
    double energy, asym_deg, c[6];
    std::string anticlastic;
    row >> n.name >> energy >> s.radius_m >> asym_deg >> s.thickness_m >> s.poisson_ratio >> anticlastic >>
        s.wavelength_m >> s.d_spacing_m >> s.bragg_angle_rad;
    for (double& v : c) row >> v;
    s.asymmetry_rad = asym_deg * std::numbers::pi / 180;
    s.holding = anticlastic == "free" ? Holding::free : Holding::held;
    s.chi_0 = {c[0], c[1]};
    s.chi_h = {c[2], c[3]};
    s.chi_hbar = {c[4], c[5]};
    n.name += " " + std::to_string(energy) + " keV R " + std::to_string(s.radius_m) + " m";
    if (row) out.push_back(n);
  }
  return out;
}

TEST(AutomaticRange, BothEndsAreBelowOnePercentOfThePeak) {
  const auto settings = range_settings();
  ASSERT_EQ(settings.size(), 10u);
  for (const Named& n : settings) {
    SCOPED_TRACE(n.name);
    const Range r = automatic_range(n.setting);
    const Curve c = solve_curve(n.setting, range_grid(r, 1201));
    ASSERT_EQ(c.unconverged, 0u);
    const double peak = *std::max_element(c.diffracted.begin(), c.diffracted.end());
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(c.diffracted.front(), 0.01 * peak) << r.first_urad;
    EXPECT_LT(c.diffracted.back(), 0.01 * peak) << r.last_urad;
  }
}

TEST(AutomaticRange, SpansTheBentResonanceAndNoMoreForAFlatPlate) {
  Named n = range_settings().front();  // Si 111, 20 keV, R = 1 m
  Setting& s = n.setting;
  const double darwin = darwin_width_urad(s);
  const double bent_span = std::fabs(resonance_urad(s, 0.0) - resonance_urad(s, -s.thickness_m));
  EXPECT_GT(bent_span, 10 * darwin);  // this bending sweeps the Bragg condition far across the depth
  const Range bent = automatic_range(s);
  EXPECT_NEAR(bent.last_urad - bent.first_urad, bent_span + 2 * tail_darwin_widths * darwin, 1e-9 * bent_span);
  s.radius_m = 0;
  const Range flat = automatic_range(s);
  EXPECT_NEAR(flat.last_urad - flat.first_urad, 2 * tail_darwin_widths * darwin, 1e-9 * darwin);
  // Centred on the refraction-shifted Bragg angle.
  EXPECT_NEAR((flat.first_urad + flat.last_urad) / 2, resonance_urad(s, 0.0), 1e-9 * darwin);
  const auto grid = range_grid(flat, 5);
  EXPECT_EQ(grid.front(), flat.first_urad);
  EXPECT_EQ(grid.back(), flat.last_urad);
}

// A thin flat plate in the symmetric case: far out its curve is sin²(...)/y² with
// y = 2 (Δθ − its centre) / the Darwin width, damped by the plate's absorption, so that
// beyond a distance u its tail holds (Darwin width)² / (8 u) times that damping.
TEST(TailIntegrals, FollowTheFlatPlatesLawAndStopWhereThereAreNoTails) {
  Setting s = range_settings().front().setting;  // Si 111, 20 keV
  s.radius_m = 0.0;
  s.asymmetry_rad = std::numbers::pi / 2;
  s.thickness_m = 50e-6;
  const Range r = automatic_range(s);
  const TailIntegrals t = tail_integrals(s, r.first_urad, r.last_urad);
  const double darwin = darwin_width_urad(s), centre = resonance_urad(s, 0.0);
  const double mu_per_m = 2 * std::numbers::pi * s.chi_0.imag() / s.wavelength_m;
  const double damping = std::exp(-mu_per_m * s.thickness_m / std::cos(s.bragg_angle_rad));
  EXPECT_NEAR(t.below_urad, darwin * darwin / (8 * (centre - r.first_urad)) * damping, 0.03 * t.below_urad);
  EXPECT_NEAR(t.above_urad, darwin * darwin / (8 * (r.last_urad - centre)) * damping, 0.03 * t.above_urad);
  // An end at the centre of the reflection is not in the tails, nor one at the window's edge.
  const TailIntegrals cut = tail_integrals(s, centre, laue_window(s).last_urad);
  EXPECT_EQ(cut.below_urad, 0.0);
  EXPECT_EQ(cut.above_urad, 0.0);
}

}  // namespace
}  // namespace takagi_taupin
