// The reflectivity map: a ray's value against the curve computed directly at
// its own angle and energy, the stated interpolation error, its edges and refusals.
#include "requests/reflectivity_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/curve.h"

namespace {

const model::Crystal& silicon() {
  static const model::Crystal c =
      model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/Si111.crystal").value();
  return c;
}

std::vector<double> grid(double first, double last, int n) {
  std::vector<double> g(static_cast<std::size_t>(n));
  model::fill_y_grid({first, last}, g);
  return g;
}

const model::Setup setup{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 1};

// The value computed at one ray's own energy and angle, without the map.
double direct(model::Theory theory, double glancing_rad, double energy_eV) {
  model::Setup at = setup;
  at.photon_energy_eV = energy_eV;
  const model::Derived d = model::derive(silicon(), at).value();
  const double theta_urad = (glancing_rad - d.geometry.TETAB) * 1e6;
  if (theory == model::Theory::penning_polder)
    return model::total_of(model::curve_row(d, model::y_from_theta_urad(d, theta_urad)));
  const std::vector<double> one{theta_urad};
  return model::takagi_taupin_curve(d, one).value().diffracted[0];
}

// Random rays inside the map: every one within the stated error of its direct value,
// which bounds it, and the error itself small.
TEST(ReflectivityMap, RaysAgreeWithTheirDirectValuesWithinTheStatedError) {
  for (model::Theory theory : {model::Theory::penning_polder, model::Theory::takagi_taupin}) {
    SCOPED_TRACE(theory == model::Theory::penning_polder ? "penning-polder" : "takagi-taupin");
    const std::vector<double> theta = grid(-60, 160, 441), energy = grid(49950, 50050, 21);
    const model::ReflectivityMap map =
        model::reflectivity_map(silicon(), setup, theta, energy, {.solve = {.theory = theory}}).value();
    EXPECT_GT(map.interpolation_error, 0.0);
    EXPECT_LT(map.interpolation_error, 0.1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> e(49950, 50050), t(-50, 150);
    std::vector<double> glancing, energies;
    for (int k = 0; k < 40; ++k) {
      energies.push_back(e(random));
      glancing.push_back(model::derive(silicon(), {.photon_energy_eV = energies.back()}).value().geometry.TETAB +
                         t(random) * 1e-6);
    }
    std::vector<double> looked(glancing.size());
    model::look_up(map, glancing, energies, looked);
    double worst = 0;
    for (std::size_t k = 0; k < glancing.size(); ++k) {
      const double dv = direct(theory, glancing[k], energies[k]);
      worst = std::max(worst, std::fabs(looked[k] - dv));
    }
    EXPECT_LE(worst, map.interpolation_error);
    EXPECT_GT(worst, 0.5 * map.interpolation_error);  // a bound, not a blanket
  }
}

TEST(ReflectivityMap, OutsideItsEnergiesNaNOutsideItsAnglesZeroAndBadGridsRefused) {
  const std::vector<double> theta = grid(-300, 400, 141), energy = grid(49990, 50010, 3);
  const model::ReflectivityMap map =
      model::reflectivity_map(silicon(), setup, theta, energy, {.solve = {.theory = model::Theory::penning_polder}})
          .value();
  EXPECT_TRUE(map.warnings.empty());
  const double bragg = map.bragg_angle_rad[1];
  const std::vector<double> glancing{bragg, bragg, bragg + 1e-3, bragg - 1e-3, std::nan("")};
  const std::vector<double> energies{50000, 50011, 50000, 50000, 50000};
  std::vector<double> out(glancing.size());
  model::look_up(map, glancing, energies, out);
  EXPECT_GT(out[0], 0.0);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_TRUE(std::isnan(out[4]));
  std::vector<double> short_out(1);
  EXPECT_THROW(model::look_up(map, glancing, energies, short_out), std::invalid_argument);

  const std::vector<double> uneven{1, 2, 4}, single{50000}, descending{50010, 50000};
  for (const std::vector<double>* bad : {&uneven, &single})
    EXPECT_EQ(model::reflectivity_map(silicon(), setup, *bad, energy).error().kind, model::Error::Kind::setup);
  EXPECT_EQ(model::reflectivity_map(silicon(), setup, theta, descending).error().kind, model::Error::Kind::setup);
  const std::vector<double> off_file = grid(10000, 10010, 2);
  EXPECT_FALSE(model::reflectivity_map(silicon(), setup, theta, off_file).ok());
  EXPECT_THROW((void)model::reflectivity_map(silicon(), setup, theta, energy,
                                             {.solve = {.theory = model::Theory::both}}),
               std::invalid_argument);
  // A range that cuts the curve says so.
  const std::vector<double> narrow = grid(0, 40, 41);
  EXPECT_FALSE(
      model::reflectivity_map(silicon(), setup, narrow, energy, {.solve = {.theory = model::Theory::penning_polder}})
          .value()
          .warnings.empty());
}

// The worst error of rays drawn at random over a map's ranges against the curves solved
// directly at their energies: `energies` random energies, `angles` random deviations each.
struct Audit {
  double reflectivity = 0.0, amplitude = 0.0;
};

Audit audit(const model::ReflectivityMap& map, const model::Setup& at, int energies, int angles) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> e(map.energy_eV.front(), map.energy_eV.back()),
      t(map.theta_urad.front(), map.theta_urad.back());
  Audit worst;
  for (int i = 0; i < energies; ++i) {
    model::Setup s = at;
    s.photon_energy_eV = e(random);
    const model::Derived d = model::derive(silicon(), s).value();
    std::vector<double> theta(static_cast<std::size_t>(angles)), glancing(theta.size()),
        energy(theta.size(), s.photon_energy_eV), looked(theta.size());
    for (std::size_t k = 0; k < theta.size(); ++k) glancing[k] = d.geometry.TETAB + (theta[k] = t(random)) * 1e-6;
    const model::TakagiTaupinCurve direct = model::takagi_taupin_curve(d, theta).value();
    std::vector<std::complex<double>> dh(theta.size()), d0(theta.size());
    model::look_up(map, glancing, energy, looked);
    model::look_up_amplitudes(map, glancing, energy, dh, d0);
    for (std::size_t k = 0; k < theta.size(); ++k) {
      worst.reflectivity = std::max(worst.reflectivity, std::fabs(looked[k] - direct.diffracted[k]));
      worst.amplitude = std::max(worst.amplitude, std::abs(dh[k] - direct.diffracted_amplitude[k]));
    }
  }
  return worst;
}

// Asked for an interpolation tolerance, the map picks grids over the ranges given whose
// stated errors meet it, and rays stay within them; a coarse energy grid of a plate whose
// fringes are 0.1 µrad apart keeps its bound too (θB between energies followed closely).
TEST(ReflectivityMap, ChosenToAnInterpolationToleranceItsStatedErrorsBoundTheRays) {
  const model::Setup thin{.photon_energy_eV = 50000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 0.2};
  const std::vector<double> range{-40, 60}, band{49950, 50050};
  const model::ReflectivityMap chosen =
      model::reflectivity_map(silicon(), thin, range, band, {.interpolation_tolerance = 1e-3}).value();
  EXPECT_LE(chosen.interpolation_error, 1e-3);
  EXPECT_LE(chosen.amplitude_interpolation_error, 1e-3);
  EXPECT_GT(chosen.amplitude_interpolation_error, 0.3e-3);  // not far finer than asked
  EXPECT_EQ(chosen.theta_urad.front(), -40);
  EXPECT_EQ(chosen.theta_urad.back(), 60);
  EXPECT_EQ(chosen.energy_eV.back(), 50050);
  const Audit chosen_rays = audit(chosen, thin, 20, 100);
  EXPECT_LE(chosen_rays.reflectivity, chosen.interpolation_error);
  EXPECT_LE(chosen_rays.amplitude, chosen.amplitude_interpolation_error);

  const model::Setup flat_thick{.photon_energy_eV = 33169, .radius_m = 50, .asymmetry_deg = 90, .thickness_mm = 0.7};
  const model::ReflectivityMap coarse =
      model::reflectivity_map(silicon(), flat_thick, grid(-30, 30, 1201), grid(33000, 33300, 3)).value();
  const Audit coarse_rays = audit(coarse, flat_thick, 20, 100);
  EXPECT_LE(coarse_rays.reflectivity, coarse.interpolation_error);
  EXPECT_LE(coarse_rays.amplitude, coarse.amplitude_interpolation_error);
}

TEST(ReflectivityMap, AnInterpolationToleranceOutOfReachOrNotAboveZeroIsRefused) {
  const std::vector<double> range{-60, 160}, band{49950, 50050};
  const model::ReflectivityMapOptions pp{.solve = {.theory = model::Theory::penning_polder}};
  for (double bad : {0.0, -1e-3, std::nan("")}) {
    model::ReflectivityMapOptions o = pp;
    o.interpolation_tolerance = bad;
    EXPECT_THROW((void)model::reflectivity_map(silicon(), setup, range, band, o), std::invalid_argument) << bad;
  }
  model::ReflectivityMapOptions tiny = pp;
  tiny.interpolation_tolerance = 1e-12;
  const model::Error e = model::reflectivity_map(silicon(), setup, range, band, tiny).error();
  EXPECT_EQ(e.kind, model::Error::Kind::setup);
  EXPECT_NE(e.message.find("needs more than 4194304 points"), std::string::npos) << e.message;
}

// Bit for bit, NaN included.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The rows shared over threads, of a pool made for the map or of one kept, change no bit;
// a grid that leaves the crystal file's energies fails at its lowest such energy, as one
// row after another would, whichever row a thread reaches first.
TEST(ReflectivityMap, RowsOnAnyThreadsAreTheSameAndTheLowestFailingEnergySpeaks) {
  const std::vector<double> theta = grid(-60, 160, 111), energy = grid(49970, 50030, 9);
  model::ReflectivityMapOptions o{.solve = {.theory = model::Theory::takagi_taupin, .threads = 1}};
  const model::ReflectivityMap one = model::reflectivity_map(silicon(), setup, theta, energy, o).value();
  ASSERT_FALSE(one.diffracted_phase_rad.empty());
  takagi_taupin::WorkerPool kept(4);
  for (const auto& [threads, pool] :
       {std::pair<unsigned, takagi_taupin::WorkerPool*>{3, nullptr}, {0, nullptr}, {0, &kept}, {2, &kept}}) {
    SCOPED_TRACE(std::to_string(threads) + (pool != nullptr ? " threads of a kept pool" : " threads"));
    o.solve.threads = threads;
    o.solve.pool = pool;
    const model::ReflectivityMap many = model::reflectivity_map(silicon(), setup, theta, energy, o).value();
    for (auto column : {&model::ReflectivityMap::reflectivity, &model::ReflectivityMap::bragg_angle_rad,
                        &model::ReflectivityMap::diffracted_modulus, &model::ReflectivityMap::diffracted_phase_rad,
                        &model::ReflectivityMap::transmitted_modulus, &model::ReflectivityMap::transmitted_phase_rad})
      EXPECT_TRUE(same_bits(many.*column, one.*column));
    EXPECT_EQ(many.interpolation_error, one.interpolation_error);
    EXPECT_EQ(many.amplitude_interpolation_error, one.amplitude_interpolation_error);
    EXPECT_EQ(many.warnings, one.warnings);
  }

  const double top = silicon().energy_max_eV();
  const std::vector<double> beyond = grid(top - 25, top + 55, 9);  // the last five rows lie beyond the file
  model::Setup first_beyond = setup;
  first_beyond.photon_energy_eV = beyond[3];
  const model::Result<model::Derived> refused = model::derive(silicon(), first_beyond);
  ASSERT_FALSE(refused.ok());
  model::Setup last_inside = setup;
  last_inside.photon_energy_eV = beyond[2];
  ASSERT_TRUE(model::derive(silicon(), last_inside).ok());
  for (unsigned threads : {1u, 4u}) {
    o.solve.threads = threads;
    o.solve.pool = threads > 1 ? &kept : nullptr;
    const model::Result<model::ReflectivityMap> map = model::reflectivity_map(silicon(), setup, theta, beyond, o);
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().message, refused.error().message) << threads;
  }
}

}  // namespace
