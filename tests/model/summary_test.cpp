// Key figures of a curve, on curves whose figures are known by hand.
#include "model/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/takagi_taupin_curve.h"

namespace {

model::Derived derived_at(double energy_eV, double bragg_rad) {
  model::Derived d;
  d.setup.photon_energy_eV = energy_eV;
  d.geometry.TETAB = bragg_rad;
  return d;
}

// A triangle of height 2 on [-10, 10] µrad, sampled every 1 µrad over [-20, 20]:
// half maximum at -5 and 5, area 20, centroid 0.
std::vector<double> triangle(const std::vector<double>& theta, double centre) {
  std::vector<double> v;
  for (double t : theta) v.push_back(std::max(0.0, 2.0 - std::fabs(t - centre) / 5.0));
  return v;
}

std::vector<double> grid(double from, double to, double step) {
  std::vector<double> t;
  for (double x = from; x <= to + 1e-12; x += step) t.push_back(x);
  return t;
}

TEST(Summary, TriangleFiguresBothWaysAlongTheAxis) {
  const model::Derived d = derived_at(50000.0, 0.05);
  std::vector<double> theta = grid(-20, 20, 1);
  for (bool descending : {false, true}) {
    std::vector<double> t = theta;
    if (descending) std::reverse(t.begin(), t.end());
    const model::Summary s = model::summarize(t, triangle(t, 3.0), d);
    EXPECT_EQ(s.peak, 2.0);
    EXPECT_EQ(s.peak_theta_urad, 3.0);
    EXPECT_DOUBLE_EQ(s.fwhm_urad, 10.0);
    EXPECT_DOUBLE_EQ(s.integrated_urad, 20.0);
    EXPECT_NEAR(s.centroid_urad, 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.bandwidth_eV, 50000.0 * 10e-6 / std::tan(0.05));
    // In energy at a fixed angle: ΔE/E = Δθ / tan θB.
    EXPECT_EQ(s.fwhm_eV, s.bandwidth_eV);
    EXPECT_DOUBLE_EQ(s.relative_bandwidth, 10e-6 / std::tan(0.05));
    EXPECT_DOUBLE_EQ(s.integrated_eV, 50000.0 * 20e-6 / std::tan(0.05));
    EXPECT_FALSE(s.not_closed);
    EXPECT_EQ(s.nan_count, 0u);
    EXPECT_TRUE(s.warnings.empty());
  }
}

// A Takagi–Taupin curve's integral holds its tails beyond the range; so does its integral in energy.
TEST(Summary, TheIntegralInEnergyHoldsTheTails) {
  const model::Derived d = derived_at(50000.0, 0.05);
  const std::vector<double> t = grid(-20, 20, 1);
  const model::Summary s = model::summarize_takagi_taupin(t, triangle(t, 3.0), d, {}, 4.0);
  EXPECT_DOUBLE_EQ(s.integrated_urad, 24.0);
  EXPECT_DOUBLE_EQ(s.integrated_eV, 50000.0 * 24e-6 / std::tan(0.05));
  EXPECT_DOUBLE_EQ(s.fwhm_eV, 50000.0 * 10e-6 / std::tan(0.05));
}

void expect_same(const model::Summary& a, const model::Summary& b) {
  EXPECT_EQ(a.peak, b.peak);
  EXPECT_EQ(a.peak_theta_urad, b.peak_theta_urad);
  EXPECT_EQ(a.fwhm_urad, b.fwhm_urad);
  EXPECT_EQ(a.integrated_urad, b.integrated_urad);
  EXPECT_EQ(a.centroid_urad, b.centroid_urad);
  EXPECT_EQ(a.bandwidth_eV, b.bandwidth_eV);
  EXPECT_EQ(a.not_closed, b.not_closed);
  EXPECT_EQ(a.nan_count, b.nan_count);
}

// The points in any order: the figures are those of the curve sorted by angle.
TEST(Summary, ShuffledPointsGiveTheSortedFigures) {
  const model::Derived d = derived_at(50000.0, 0.05);
  const std::vector<double> t = grid(-20, 20, 1);
  const std::vector<double> v = triangle(t, 3.0);
  const model::Summary sorted = model::summarize(t, v, d);
  std::vector<std::size_t> order(t.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 17) % order.size();  // 41 points: a permutation
  std::vector<double> ts, vs;
  for (std::size_t i : order) {
    ts.push_back(t[i]);
    vs.push_back(v[i]);
  }
  const model::Summary shuffled = model::summarize(ts, vs, d);
  expect_same(shuffled, sorted);
  EXPECT_DOUBLE_EQ(shuffled.integrated_urad, 20.0);
  // Even with a gap: the sorted curve with its NaN, shuffled.
  vs[3] = std::nan("");
  std::vector<double> v_gap = v;
  v_gap[order[3]] = std::nan("");
  expect_same(model::summarize(ts, vs, d), model::summarize(t, v_gap, d));
}

// A point that is not a number is bridged by its neighbours: on the straight
// flanks of the triangle nothing is lost. At an end there is nothing to bridge.
TEST(Summary, NotANumberIsBridgedByItsNeighbours) {
  const model::Derived d = derived_at(50000.0, 0.05);
  const std::vector<double> t = grid(-20, 20, 1);
  const double nan = std::nan("");
  struct Case {
    std::vector<std::size_t> values_lost, angles_lost;
    double integrated;
  };
  // The triangle on [-7, 13] peaks at 3 (index 23): 8 and 28 lie on its flanks.
  const Case cases[] = {
      {{8}, {}, 20.0},        {{8, 9, 10}, {}, 20.0}, {{}, {28}, 20.0},
      {{8}, {28}, 20.0},      {{0}, {40}, 20.0},  // the ends, where the curve is 0
      {{23}, {}, 20.0 - 0.2},                     // the peak: the neighbours' trapezoid, 1.8 x 2, cuts its tip
  };
  for (const Case& c : cases) {
    std::vector<double> tc = t;
    std::vector<double> vc = triangle(t, 3.0);
    for (std::size_t i : c.values_lost) vc[i] = nan;
    for (std::size_t i : c.angles_lost) tc[i] = nan;
    for (bool descending : {false, true}) {
      std::vector<double> tt = tc, vv = vc;
      if (descending) {
        std::reverse(tt.begin(), tt.end());
        std::reverse(vv.begin(), vv.end());
      }
      const model::Summary s = model::summarize(tt, vv, d);
      SCOPED_TRACE(testing::Message() << c.values_lost.size() << " values, " << c.angles_lost.size() << " angles, "
                                      << (descending ? "descending" : "ascending"));
      EXPECT_DOUBLE_EQ(s.integrated_urad, c.integrated);
      EXPECT_EQ(s.nan_count, c.values_lost.size());
      if (c.values_lost != std::vector<std::size_t>{23}) {
        EXPECT_DOUBLE_EQ(s.fwhm_urad, 10.0);
      }
    }
  }
}

TEST(Summary, OutermostCrossingsOfTwoPeaks) {
  const model::Derived d = derived_at(30000.0, 0.1);
  const std::vector<double> t = grid(-40, 40, 0.5);
  std::vector<double> v = triangle(t, -15.0);
  const std::vector<double> right = triangle(t, 15.0);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] += right[i];
  const model::Summary s = model::summarize(t, v, d);
  EXPECT_DOUBLE_EQ(s.fwhm_urad, 40.0);  // from -20 to 20, across the dip between them
  EXPECT_DOUBLE_EQ(s.integrated_urad, 40.0);
  EXPECT_NEAR(s.centroid_urad, 0.0, 1e-12);
}

TEST(Summary, FlagsForACutCurveNotANumberAndATightRadius) {
  model::Derived d = derived_at(50000.0, 0.05);
  d.radius_below_rmin = true;
  const std::vector<double> t = grid(-20, 20, 1);
  std::vector<double> v = triangle(t, 18.0);  // still above half at the right end
  v[5] = std::numeric_limits<double>::quiet_NaN();
  const model::Summary s = model::summarize(t, v, d);
  EXPECT_TRUE(s.not_closed);
  EXPECT_EQ(s.nan_count, 1u);
  EXPECT_TRUE(s.radius_below_rmin);
  EXPECT_EQ(s.peak, 2.0);
  EXPECT_DOUBLE_EQ(s.fwhm_urad, 7.0);  // from 13 to the end of the range at 20
  EXPECT_TRUE(std::isfinite(s.integrated_urad));
  EXPECT_EQ(s.warnings.size(), 3u);
}

TEST(Summary, NothingToMeasure) {
  const model::Derived d = derived_at(50000.0, 0.05);
  const std::vector<double> t = grid(-2, 2, 1);
  for (const std::vector<double>& v : {std::vector<double>(5, 0.0), std::vector<double>(5, std::nan(""))}) {
    const model::Summary s = model::summarize(t, v, d);
    EXPECT_EQ(s.peak, 0.0);
    EXPECT_EQ(s.fwhm_urad, 0.0);
    EXPECT_EQ(s.integrated_urad, 0.0);
  }
  EXPECT_THROW(model::summarize(t, std::vector<double>(4, 0.0), d), std::invalid_argument);
}

}  // namespace
