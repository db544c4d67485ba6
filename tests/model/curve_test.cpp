// The curve at any Y list, its axes, and the scan of many setups.
#include "model/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/summary.h"
#include "requests/scan.h"

namespace {

// Checks the curve functions against one another rather than against stored numbers. derive()
// turns a crystal and a setup into the quantities that the axis, curve and summary functions take,
// and whole curves are compared with single rows, scan rows with one-at-a-time results, and
// threaded curves with curves computed alone. Most comparisons are exact, so the same input must
// give the same bits by either route. The tests share one silicon crystal, which they only read.
const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/";

const model::Crystal& silicon() {
  // Loaded on the first call and then reused; the language makes this initialization run once even
  // if several threads arrive together.
  static const model::Crystal crystal = model::load_crystal(fixtures + "Si111.crystal").value();
  return crystal;
}

model::Derived derived(const model::Setup& s = {}) { return model::derive(silicon(), s).value(); }

TEST(Curve, ManyMorePointsThanTheProgramHoldsAndTheTotal) {
  const model::Derived d = derived();
  const std::vector<double> y = model::automatic_y_range(d, 5001);
  const model::PenningPolderCurve c = model::curve_at(d, y);
  ASSERT_EQ(c.size(), 5001u);
  // Steps of 500 over 5001 points check 11 of them, indices 0 to 5000, both ends included.
  for (std::size_t i = 0; i < c.size(); i += 500) {
    const model::Row row = model::curve_row(d, y[i]);
    EXPECT_EQ(c.reflectivity[i], row[model::row_reflectivity]);
    EXPECT_EQ(c.total[i], model::total_of(row));
    // The sum runs in long double and is rounded to double once. Adding in double would round
    // after each term and could miss the exact comparison by the last bit.
    EXPECT_EQ(c.total[i],
              static_cast<double>(static_cast<long double>(c.reflectivity[i]) + c.c2[i] + c.c3[i] + c.c4[i]));
    EXPECT_EQ(c.theta_urad[i], model::theta_urad_from_y(d, y[i]));
    EXPECT_EQ(c.theta_urad[i], static_cast<double>(static_cast<long double>(c.theta_inc_mrad[i]) * 1000));
  }
  // Three entries cannot hold a column for 5001 Y values.
  std::vector<double> short_column(3);
  EXPECT_THROW(model::fill_curve(d, y, {.total = short_column}), std::invalid_argument);
  EXPECT_THROW(model::automatic_y_range(d, 1), std::invalid_argument);
}

TEST(Axes, BothWaysAndTheEnergyDeviation) {
  const model::Derived d = derived({.photon_energy_eV = 50000});
  for (double y : {-30.0, -1.5, 0.0, 2.25, 40.0}) {
    const double theta = model::theta_urad_from_y(d, y);
    // The tolerance grows with Y: 1e-9 at 0, 4.1e-8 at 40.
    EXPECT_NEAR(model::y_from_theta_urad(d, theta), y, 1e-9 * (1 + std::fabs(y)));
  }
  // A larger Y is a smaller angle; at Y = 0 the curve is shifted by refraction.
  EXPECT_LT(model::theta_urad_from_y(d, 1.0), model::theta_urad_from_y(d, 0.0));
  EXPECT_DOUBLE_EQ(model::theta_urad_from_y(d, 0.0), -1e6 * d.penning_polder.DTHETA0);
  // Bragg's law at a fixed angle: dE / E = +dtheta / tan(theta_B).
  const double dE = model::energy_deviation_eV(d, 10.0);
  EXPECT_GT(dE, 0.0);
  EXPECT_NEAR(dE, 50000.0 * 10e-6 / std::tan(d.geometry.TETAB), 1e-9);
  // Wavelength in Å, about 0.248; the spacing is in cm, hence the 1e8 below. The constant needs
  // all its digits: 12398.54 would move the angle by about 1e-10 rad, far beyond the 1e-15
  // allowed.
  const double lambda = 12398.5400390625 / 50000.0;
  const double theta_b = std::asin(lambda / (2 * d.crystal.D_SPACING * 1e8));
  EXPECT_NEAR(d.geometry.TETAB, theta_b, 1e-15);
  // At the fixed angle theta_b, the photon E + dE meets the crystal 10 µrad
  // above its own Bragg angle, to first order in the deviation.
  const double shifted = std::asin(12398.5400390625 / (50000.0 + dE) / (2 * d.crystal.D_SPACING * 1e8));
  // dE is about 12.6 eV, 2.5e-4 of the energy, so the neglected second order is roughly 0.0025
  // µrad, within the tolerance of 0.01.
  EXPECT_NEAR((theta_b - shifted) * 1e6, 10.0, 1e-2);
}

TEST(Scan, RowsMatchOneSetupAtATimeOnAnyNumberOfThreads) {
  std::vector<model::Setup> setups;
  for (double energy : {25000.0, 40000.0, 60000.0, 85000.0})
    for (double radius : {2.0, 20.0})
      for (double asymmetry : {40.0, 75.0, 300.0})
        setups.push_back({.photon_energy_eV = energy, .radius_m = radius, .asymmetry_deg = asymmetry});
  setups.push_back({.photon_energy_eV = 5000.0});
  setups.push_back({.polarization = 9});
  for (unsigned threads : {1U, 4U, 0U}) {
    const std::vector<model::ScanRow> rows =
        model::scan(silicon(), setups,
                    {.solve = {.theory = model::Theory::penning_polder, .points = 801, .threads = threads}});
    ASSERT_EQ(rows.size(), setups.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const model::ScanRow& row = rows[i];
      EXPECT_EQ(row.setup.photon_energy_eV, setups[i].photon_energy_eV);
      const model::Result<model::Derived> d = model::derive(silicon(), setups[i]);
      // Row i must belong to setup i, refused or not, whatever the thread count.
      ASSERT_EQ(row.ok, d.ok()) << i;
      if (!row.ok) {
        EXPECT_EQ(row.error.message, d.error().message);
        // A refused setup has no derived value to dereference below.
        continue;
      }
      EXPECT_EQ(row.derived.penning_polder.BETA, d->penning_polder.BETA);
      // The same 801 points as the scan, since the summary is compared exactly and depends on the
      // sampling.
      const model::Summary one = model::summarize(model::curve_at(*d, model::automatic_y_range(*d, 801)), *d);
      EXPECT_EQ(row.summary.peak, one.peak) << i;
      EXPECT_EQ(row.summary.fwhm_urad, one.fwhm_urad) << i;
      EXPECT_EQ(row.summary.integrated_urad, one.integrated_urad) << i;
      EXPECT_EQ(row.summary.centroid_urad, one.centroid_urad) << i;
    }
  }
}

// Curves of two crystals computed at once in many threads are the curves
// computed alone.
TEST(Curve, ThreadsShareNothing) {
  const model::Crystal germanium = model::load_crystal(fixtures + "Ge220.crystal").value();
  const model::Derived si = derived({.photon_energy_eV = 45000});
  const model::Derived ge = model::derive(germanium, {.photon_energy_eV = 45000}).value();
  const std::vector<double> y = model::automatic_y_range(si);
  const model::PenningPolderCurve si_alone = model::curve_at(si, y);
  const model::PenningPolderCurve ge_alone = model::curve_at(ge, y);
  // Ints, not bools: vector<bool> packs its elements into shared words, so threads writing
  // neighbouring ones would race.
  std::vector<int> same(8, 0);
  {
    // The jthreads join when this block closes, so every result is written before it is read.
    std::vector<std::jthread> pool;
    for (int t = 0; t < 8; ++t)
      pool.emplace_back([&, t] {
        const model::Crystal& crystal = t % 2 ? germanium : silicon();
        const model::Derived d = model::derive(crystal, {.photon_energy_eV = 45000}).value();
        const model::PenningPolderCurve c = model::curve_at(d, y);
        same[t] = c.total == (t % 2 ? ge_alone : si_alone).total;
      });
  }
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(same[t]) << t;
  // If both crystals gave the same curve, a mix-up between threads would go unnoticed above.
  EXPECT_NE(si_alone.total, ge_alone.total);
}

}  // namespace
