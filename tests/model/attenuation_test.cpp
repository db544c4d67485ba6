// The attenuation choice: the extra table's interpolation and checks, what
// "total" changes in the derived quantities (chi_0 only) and what it keeps,
// the angle curve and the scan under it, and the crystal's atoms that a
// caller computes the table from.
#include "model/attenuation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/takagi_taupin_curve.h"
#include "numeric/constants.h"
#include "requests/curve_request.h"
#include "requests/energy_curve.h"
#include "requests/scan.h"

namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/";

// A power law, which log-log interpolation follows exactly.
model::ExtraAttenuationTable power_law(std::vector<double> energies) {
  model::ExtraAttenuationTable t{std::move(energies), {}};
  for (double e : t.energy_eV) t.mu_per_m.push_back(1.0e8 * std::pow(e, -1.3));
  return t;
}

TEST(ExtraAttenuation, InterpolatesLogLogInsideTheTableOnly) {
  const model::ExtraAttenuationTable t = power_law({10000, 20000, 50000, 100000});
  for (double e : {10000.0, 13000.0, 20000.0, 31622.0, 99999.0, 100000.0})
    EXPECT_NEAR(model::extra_attenuation_per_m(t, e).value(), 1.0e8 * std::pow(e, -1.3),
                1e-12 * 1.0e8 * std::pow(e, -1.3))
        << e;
  for (double e : {9999.0, 100000.5, std::nan("")}) {
    const auto r = model::extra_attenuation_per_m(t, e);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, model::Error::Kind::setup);
    EXPECT_NE(r.error().message.find("outside"), std::string::npos);
  }
  EXPECT_NE(model::extra_attenuation_per_m(t, 100000.5).error().message.find("100000.5"), std::string::npos);
}

TEST(ExtraAttenuation, RejectsTablesItCannotInterpolate) {
  EXPECT_EQ(model::table_error(power_law({1, 2})), "");
  const model::ExtraAttenuationTable bad[] = {
      {{1, 2}, {1}},           // unequal lengths
      {{1}, {1}},              // one entry
      {{1, 1, 2}, {1, 1, 1}},  // not strictly ascending
      {{2, 1}, {1, 1}},
      {{0, 1}, {1, 1}},  // energy not positive
      {{1, 2}, {1, 0}},  // value not positive
      {{1, 2}, {1, std::nan("")}},
  };
  for (const auto& t : bad) {
    EXPECT_NE(model::table_error(t), "");
    EXPECT_FALSE(model::extra_attenuation_per_m(t, 1.5).ok());
  }
}

// With "total" the forward beam's quantities change by the extra share and
// by nothing else; chi_h and what comes from it stay to the bit.
TEST(Attenuation, TotalChangesChiZeroOnly) {
  const model::Crystal c = model::load_crystal(fixtures + "Si111.crystal").value();
  const model::Setup setup{.photon_energy_eV = 60000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 3};
  const model::Derived photo = model::derive(c, setup).value();
  const model::AttenuationOptions total{model::Attenuation::total, power_law({19000, 91000})};
  const double extra = model::extra_attenuation_per_m(total.extra, 60000).value();
  const model::Derived t = model::derive(c, setup, total).value();

  EXPECT_NEAR(t.geometry.MU - photo.geometry.MU, extra, 1e-12 * t.geometry.MU);
  EXPECT_NEAR((t.crystal.ABSORP - photo.crystal.ABSORP) * 100.0, extra, 1e-12 * t.geometry.MU);
  // mu = 2 pi Im psi_0 / lambda and = 4 pi beta / lambda, before and after.
  for (const model::Derived* d : {&photo, &t}) {
    const double lambda = d->geometry.LAMBDA;
    EXPECT_NEAR(2 * numeric::pi * d->crystal.PSI_0.im / lambda, d->geometry.MU, 1e-9 * d->geometry.MU);
    EXPECT_NEAR(-4 * numeric::pi * d->crystal.REFRAC.im / lambda, d->geometry.MU, 1e-9 * d->geometry.MU);
    EXPECT_NEAR(d->geometry.CHI0I, -lambda * d->geometry.MU / (2 * numeric::pi), 1e-12 * std::fabs(d->geometry.CHI0I));
  }
  EXPECT_LT(std::fabs(t.penning_polder.KAPPA), std::fabs(photo.penning_polder.KAPPA));
  EXPECT_NEAR(t.penning_polder.KAPPA / photo.penning_polder.KAPPA, photo.geometry.MU / t.geometry.MU, 1e-12);
  // Kept: the structure factors for H, chi_h, the refraction, the scales.
  EXPECT_EQ(t.crystal.PSI_H.re, photo.crystal.PSI_H.re);
  EXPECT_EQ(t.crystal.PSI_H.im, photo.crystal.PSI_H.im);
  EXPECT_EQ(t.crystal.PSI_0.re, photo.crystal.PSI_0.re);
  EXPECT_EQ(t.geometry.CHIH.im, photo.geometry.CHIH.im);
  EXPECT_EQ(t.geometry.CHIHI, photo.geometry.CHIHI);
  EXPECT_EQ(t.geometry.CHI0R, photo.geometry.CHI0R);
  EXPECT_EQ(t.penning_polder.YSCALE, photo.penning_polder.YSCALE);
  EXPECT_EQ(t.penning_polder.DTHETA0, photo.penning_polder.DTHETA0);
  EXPECT_EQ(t.penning_polder.BETA, photo.penning_polder.BETA);
  EXPECT_EQ(t.penning_polder.RMIN, photo.penning_polder.RMIN);

  // The Takagi–Taupin setting sees it in chi_0 only.
  const auto sp = model::takagi_taupin_setting(photo).value();
  const auto st = model::takagi_taupin_setting(t).value();
  EXPECT_NEAR(st.chi_0.imag() - sp.chi_0.imag(), t.geometry.LAMBDA * extra / (2 * numeric::pi),
              1e-12 * st.chi_0.imag());
  EXPECT_EQ(st.chi_h, sp.chi_h);
  EXPECT_EQ(st.chi_hbar, sp.chi_hbar);
  EXPECT_EQ(st.chi_0.real(), sp.chi_0.real());

  // More attenuation, a lower curve in both theories.
  const double theta[] = {0.0, 20.0};
  const auto tt_photo = model::takagi_taupin_curve(photo, theta).value();
  const auto tt_total = model::takagi_taupin_curve(t, theta).value();
  for (int i = 0; i < 2; ++i) EXPECT_LT(tt_total.diffracted[i], tt_photo.diffracted[i]);
  const double y = model::y_from_theta_urad(photo, 10.0);
  EXPECT_LT(model::total_of(model::curve_row(t, y)), model::total_of(model::curve_row(photo, y)));

  // "photo" is derive() itself, the table unread.
  const model::AttenuationOptions photo_with_table{model::Attenuation::photo, {}};
  const model::Derived p = model::derive(c, setup, photo_with_table).value();
  EXPECT_EQ(p.geometry.MU, photo.geometry.MU);
  EXPECT_EQ(p.penning_polder.KAPPA, photo.penning_polder.KAPPA);
}

TEST(Attenuation, ErrorsAndTheEnergyCurve) {
  const model::Crystal c = model::load_crystal(fixtures + "Si111.crystal").value();
  const model::Setup setup{.photon_energy_eV = 60000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 3};
  // derive()'s own errors first, then the table's.
  const model::AttenuationOptions narrow{model::Attenuation::total, power_law({50000, 55000})};
  EXPECT_NE(model::derive(c, setup, narrow).error().message.find("60000"), std::string::npos);
  model::Setup far = setup;
  far.photon_energy_eV = 95000;
  EXPECT_NE(model::derive(c, far, narrow).error().message.find("95000 eV is outside this crystal file's"),
            std::string::npos);
  EXPECT_FALSE(model::derive(c, setup, {model::Attenuation::total, {}}).ok());

  // Each energy of an energy curve takes its own value from the table.
  model::EnergyCurveOptions o{.solve = {.theory = model::Theory::penning_polder}};
  o.solve.attenuation = {model::Attenuation::total, power_law({19000, 91000})};
  const double energies[] = {59990.0, 60030.0};
  const model::EnergyCurve e = model::energy_curve(c, setup, energies, o).value();
  for (int i = 0; i < 2; ++i) {
    model::Setup at = setup;
    at.photon_energy_eV = energies[i];
    const model::Derived d = model::derive(c, at, o.solve.attenuation).value();
    EXPECT_EQ(e.total[i], model::total_of(model::curve_row(d, model::y_from_theta_urad(d, e.theta_urad[i]))));
  }
  EXPECT_GT(e.reference.geometry.MU, model::derive(c, setup).value().geometry.MU);
}

// GCC 12 at -O2 takes the optional plate of a request built here for uninitialized
// on the path where copying the attenuation table into the request throws: a false
// positive (GCC bug 80635).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// An angle curve and a scan row with "total" are those of the attenuated
// derive(), in both theories; a table that cannot be used is a malformed
// request, a setup outside its energies a setup error.
TEST(Attenuation, TheCurveRequestAndTheScan) {
  const model::Crystal c = model::load_crystal(fixtures + "Si111.crystal").value();
  const model::Setup setup{.photon_energy_eV = 60000, .radius_m = 10, .asymmetry_deg = 60, .thickness_mm = 3};
  const model::AttenuationOptions total{model::Attenuation::total, power_law({19000, 91000})};
  const model::Derived d = model::derive(c, setup, total).value();

  const auto r = model::curve(c, setup, {.solve = {.theory = model::Theory::both, .attenuation = total, .points = 41}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->derived.geometry.MU, d.geometry.MU);
  EXPECT_EQ(r->takagi_taupin.diffracted, model::takagi_taupin_curve(d, r->takagi_taupin.theta_urad)->diffracted);
  EXPECT_EQ(r->penning_polder.total, model::curve_at(d, r->penning_polder.y).total);
  EXPECT_GT(r->derived.geometry.MU, model::derive(c, setup).value().geometry.MU);

  const model::Setup setups[] = {setup, {.photon_energy_eV = 95000}};
  const auto rows =
      model::scan(c, setups,
                  {.solve = {.theory = model::Theory::both, .attenuation = total, .points = 41, .threads = 2}});
  ASSERT_TRUE(rows[0].ok) << rows[0].error.message;
  EXPECT_EQ(rows[0].derived.geometry.MU, d.geometry.MU);
  const auto tt =
      model::curve(c, setup, {.solve = {.theory = model::Theory::takagi_taupin, .attenuation = total, .points = 41}});
  EXPECT_EQ(rows[0].takagi_taupin_summary.peak, model::summarize(tt->takagi_taupin, d).peak);
  EXPECT_FALSE(rows[1].derived_ok);

  const model::AttenuationOptions narrow{model::Attenuation::total, power_law({50000, 55000})};
  const auto outside =
      model::curve(c, setup, {.solve = {.theory = model::Theory::penning_polder, .attenuation = narrow}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, model::Error::Kind::setup);
  const model::AttenuationOptions broken{model::Attenuation::total, {}};
  EXPECT_NE(model::request_error({.solve = {.theory = model::Theory::penning_polder, .attenuation = broken}})
                .find("extra attenuation table"),
            std::string::npos);
  EXPECT_THROW((void)model::curve(c, setup,
                                  {.solve = {.theory = model::Theory::penning_polder, .attenuation = broken}}),
               std::invalid_argument);
  EXPECT_THROW((void)model::scan(c, setups,
                                 {.solve = {.theory = model::Theory::penning_polder, .attenuation = broken}}),
               std::invalid_argument);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(Attenuation, TheCrystalsAtomsAndCell) {
  const model::Crystal gaas = model::load_crystal(fixtures + "GaAs111.crystal").value();
  const std::vector<model::AtomKind> kinds = model::atom_kinds(gaas);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0].atomic_number, 31);
  EXPECT_EQ(kinds[1].atomic_number, 33);
  EXPECT_EQ(kinds[0].atoms_in_cell, 4.0);
  EXPECT_EQ(kinds[1].atoms_in_cell, 4.0);
  const model::Crystal si = model::load_crystal(fixtures + "Si111.crystal").value();
  EXPECT_NEAR(model::cell_volume_m3(si), std::pow(5.4309e-10, 3), 2e-3 * std::pow(5.4309e-10, 3));
  EXPECT_EQ(model::cell_volume_m3(si), model::derive(si, {.photon_energy_eV = 30000}).value().geometry.VCELL);
}

}  // namespace
