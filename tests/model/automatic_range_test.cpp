// The automatic Y range holds the whole curve: at both of its ends the total
// is below 1 % of its peak, over the end-to-end cases and a grid of crystals,
// energies, radii, asymmetries and thicknesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/range_grid.h"

namespace {

// Each setup is taken through derive(), automatic_y_range() and curve_at() by check(), which hands
// back a text instead of asserting, so both tests can attach the crystal and setup to it. The
// first test builds its setups from the default Setup; the second takes crystals and setups from
// the shared grid and limits how many failures it prints.
const std::string source = BENDOSCOPE_SOURCE_DIR;

struct Failure {
  std::string what;
};

// Empty when the range holds the curve, else what is wrong.
std::string check(const model::Crystal& crystal, const model::Setup& setup) {
  const model::Result<model::Derived> d = model::derive(crystal, setup);
  if (!d) return "no derived quantities: " + d.error().message;
  const std::vector<double> y = model::automatic_y_range(*d);
  // Called without a count, the range has 2001 points; a changed default shows up here first.
  if (y.size() != 2001) return "points: " + std::to_string(y.size());
  if (!std::is_sorted(y.begin(), y.end())) return "Y not ascending";
  const model::PenningPolderCurve curve = model::curve_at(*d, y);
  const std::vector<double>& total = curve.total;
  const double peak = *std::max_element(total.begin(), total.end());
  if (!(peak > 0.0) || !std::isfinite(peak)) return "peak " + std::to_string(peak);
  // The plateau runs between Y = 0 and this product, whose sign may be either. With low = -12 the
  // range must start at or below -12 and end at or above 0.
  const double low = d->penning_polder.BETA * d->thickness_m;
  if (y.front() > std::min(0.0, low) || y.back() < std::max(0.0, low)) return "range misses the plateau";
  // Written as a negated "less than" so that a NaN at either end fails as well.
  for (double end : {total.front(), total.back()})
    if (!(end < 0.01 * peak))
      return "end " + std::to_string(end) + " against peak " + std::to_string(peak) + " over Y " +
             std::to_string(y.front()) + " .. " + std::to_string(y.back());
  return {};
}

TEST(AutomaticRange, EndToEndCases) {
  const auto crystal = model::load_crystal(source + "/tests/e2e/fixtures/silicon_111.crystal");
  ASSERT_TRUE(crystal) << crystal.error().message;
  const model::Setup base;
  std::vector<model::Setup> setups;
  // 3 asymmetries, 3 radii and 2 thicknesses give 18 setups.
  for (double asymmetry : {base.asymmetry_deg, 116.22, 90.0})
    for (double radius : {base.radius_m, 0.5, 0.0})
      for (double thickness : {base.thickness_mm, 0.0}) {
        model::Setup s = base;
        s.asymmetry_deg = asymmetry;
        s.radius_m = radius;
        s.thickness_mm = thickness;
        setups.push_back(s);
      }
  for (const model::Setup& s : setups) {
    const std::string wrong = check(*crystal, s);
    EXPECT_TRUE(wrong.empty()) << range_grid::describe("silicon_111", s) << ": " << wrong;
  }
}

TEST(AutomaticRange, CrystalsEnergiesRadiiAsymmetries) {
  int failures = 0;
  const std::vector<model::Setup> setups = range_grid::setups();
  for (const std::string& name : range_grid::crystals) {
    const auto crystal = model::load_crystal(range_grid::crystal_path(name));
    ASSERT_TRUE(crystal) << crystal.error().message;
    for (const model::Setup& s : setups) {
      const std::string wrong = check(*crystal, s);
      // The count rises only for a failed setup, and rises past 20 too: the 21st is counted but
      // not printed, so the final check still reports the full number.
      if (!wrong.empty() && ++failures <= 20) ADD_FAILURE() << range_grid::describe(name, s) << ": " << wrong;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
