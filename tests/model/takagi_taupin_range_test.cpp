// The Takagi–Taupin curve's automatic range holds the whole curve: at both of
// its ends the diffracted fraction is below 1 % of its peak, over a spread of
// the settings that the Penning–Polder range is held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/range_grid.h"

namespace {

const std::string source = BENDOSCOPE_SOURCE_DIR;

// Few points: the peak they find is at most the curve's, so the check is if anything stricter.
constexpr int points = 201;

// Empty when the range holds the curve, else what is wrong.
std::string check(const model::Crystal& crystal, const model::Setup& setup) {
  const model::Result<model::Derived> d = model::derive(crystal, setup);
  if (!d) return "no derived quantities: " + d.error().message;
  const auto theta = model::takagi_taupin_range(*d, points);
  if (!theta) return "no range: " + theta.error().message;
  if (theta->size() != points || !std::is_sorted(theta->begin(), theta->end())) return "not an ascending grid";
  const auto curve = model::takagi_taupin_curve(*d, *theta);
  if (!curve) return "no curve: " + curve.error().message;
  if (curve->unconverged != 0) return std::to_string(curve->unconverged) + " points did not converge";
  const std::vector<double>& total = curve->total;
  const double peak = *std::max_element(total.begin(), total.end());
  if (!(peak > 0.0) || !std::isfinite(peak)) return "peak " + std::to_string(peak);
  for (double end : {total.front(), total.back()})
    if (!(end < 0.01 * peak))
      return "end " + std::to_string(end) + " against peak " + std::to_string(peak) + " over " +
             std::to_string(theta->front()) + " .. " + std::to_string(theta->back()) + " urad";
  return {};
}

// The end-to-end cases at the example's thickness. (With thickness 0, a plate of
// 1000 mm, the curve is below 1e-29 everywhere, and the 0.5 m radius would strain
// it beyond the elastic model altogether.)
TEST(TakagiTaupinRange, EndToEndCases) {
  const auto crystal = model::load_crystal(source + "/tests/e2e/fixtures/silicon_111.crystal");
  ASSERT_TRUE(crystal) << crystal.error().message;
  const model::Setup base;
  for (double asymmetry : {base.asymmetry_deg, 116.22, 90.0})
    for (double radius : {base.radius_m, 0.5, 0.0}) {
      model::Setup s = base;
      s.asymmetry_deg = asymmetry;
      s.radius_m = radius;
      const std::string wrong = check(*crystal, s);
      EXPECT_TRUE(wrong.empty()) << range_grid::describe("silicon_111", s) << ": " << wrong;
    }
}

// Every 23rd setting of the Penning–Polder range test's grid (crystal x energy x
// radius x asymmetry x thickness x polarization, 3600 settings): 157 settings that
// take every value of each, the strongly bent thick plates and the absorbing ones
// whose tails reach furthest among them. The whole grid passes as well, but takes
// minutes.
TEST(TakagiTaupinRange, CrystalsEnergiesRadiiAsymmetries) {
  int index = 0, failures = 0;
  const std::vector<model::Setup> setups = range_grid::setups();
  for (const std::string& name : range_grid::crystals) {
    const auto crystal = model::load_crystal(range_grid::crystal_path(name));
    ASSERT_TRUE(crystal) << crystal.error().message;
    for (const model::Setup& s : setups) {
      if (index++ % 23 != 0) continue;
      const std::string wrong = check(*crystal, s);
      if (!wrong.empty() && ++failures <= 20) ADD_FAILURE() << range_grid::describe(name, s) << ": " << wrong;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
