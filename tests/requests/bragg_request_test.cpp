// Bragg settings through the requests: the Penning–Polder theory, of Laue plates, refuses
// them in every request that can ask for it, with one text; a scan of the asymmetry runs from
// Laue to Bragg, its rows beyond both cases carrying the reason.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/messages.h"
#include "requests/curve_request.h"
#include "requests/energy_curve.h"
#include "requests/reflectivity_map.h"
#include "requests/scan.h"

namespace {

const model::Crystal& silicon() {
  static const model::Crystal crystal =
      model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/Si111.crystal").value();
  return crystal;
}

// Si 111 at 20 keV (θB = 5.67°): a symmetric Bragg case, bent.
const model::Setup bragg{.photon_energy_eV = 20000, .radius_m = 2, .asymmetry_deg = 180, .thickness_mm = 0.3};

model::SolveOptions asking(model::Theory theory) { return {.theory = theory, .points = 101, .threads = 2}; }

// Each request's error for the setup in a theory.
struct Request {
  const char* name;
  std::function<model::Error(model::Theory)> error;
  bool takes_both = true;
};

const std::vector<double> angles{-10.0, 0.0, 10.0}, energies{19999.0, 20000.0, 20001.0};

const Request requests[] = {
    {"curve", [](model::Theory t) { return model::curve(silicon(), bragg, {.solve = asking(t)}).error(); }},
    {"polarized curves",
     [](model::Theory t) {
       return model::polarized_curves(silicon(), bragg, {.solve = asking(t), .theta_urad = angles}).error();
     }},
    {"scan",
     [](model::Theory t) {
       return model::scan(silicon(), {&bragg, 1}, {.solve = asking(t)})[0].error;
     }},
    {"energy curve",
     [](model::Theory t) { return model::energy_curve(silicon(), bragg, energies, {.solve = asking(t)}).error(); }},
    {"energy range",
     [](model::Theory t) { return model::energy_range(silicon(), bragg, {.solve = asking(t)}).error(); }},
    // A map holds one theory.
    {"map",
     [](model::Theory t) {
       return model::reflectivity_map(silicon(), bragg, angles, energies, {.solve = asking(t)}).error();
     },
     false},
};

TEST(BraggRequests, ThePenningPolderTheoryRefusesThemEverywhere) {
  ASSERT_EQ(model::derive(silicon(), bragg).value().case_geometry, takagi_taupin::Geometry::bragg);
  for (const Request& r : requests)
    for (model::Theory t : {model::Theory::penning_polder, model::Theory::both}) {
      if (t == model::Theory::both && !r.takes_both) continue;
      SCOPED_TRACE(std::string(r.name) + (t == model::Theory::both ? ", both" : ", penning-polder"));
      const model::Error e = r.error(t);
      EXPECT_EQ(e.kind, model::Error::Kind::setup);
      EXPECT_EQ(e.message, model::text::penning_polder_bragg);
    }
  EXPECT_TRUE(
      std::string(model::text::penning_polder_bragg).starts_with("the Penning–Polder theory is of Laue plates"));
}

// Y is the Penning–Polder theory's deviation parameter: NaN for a Bragg case, so Y values
// given would stand for no angle and leave an empty curve.
TEST(BraggRequests, YValuesAreRefusedForABraggCase) {
  const std::vector<double> y{-1.0, 0.0, 1.0};
  const model::Result<model::CurveResult> r =
      model::curve(silicon(), bragg, {.solve = asking(model::Theory::takagi_taupin), .y = y});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, model::text::bragg_y);
}

// Si 111 at 20 keV: Laue below 174.33°, Bragg up to 185.67°, neither beyond.
TEST(BraggRequests, AScanOfTheAsymmetryRunsFromLaueToBragg) {
  using takagi_taupin::Geometry;
  const struct {
    double asymmetry_deg;
    std::optional<Geometry> geometry;
  } rows[] = {{150, Geometry::laue},  {170, Geometry::laue}, {176, Geometry::bragg}, {180, Geometry::bragg},
              {185, Geometry::bragg}, {190, std::nullopt},   {200, std::nullopt}};
  std::vector<model::Setup> setups;
  for (const auto& r : rows) {
    model::Setup s = bragg;
    s.asymmetry_deg = r.asymmetry_deg;
    setups.push_back(s);
  }
  const std::vector<model::ScanRow> scanned =
      model::scan(silicon(), setups, {.solve = asking(model::Theory::takagi_taupin)});
  for (std::size_t i = 0; i < setups.size(); ++i) {
    SCOPED_TRACE(rows[i].asymmetry_deg);
    const model::ScanRow& row = scanned[i];
    EXPECT_EQ(row.geometry, rows[i].geometry);
    if (rows[i].geometry) {
      ASSERT_TRUE(row.ok) << row.error.message;
      EXPECT_EQ(row.takagi_taupin_summary.geometry, *rows[i].geometry);
      EXPECT_GT(row.takagi_taupin_summary.peak, 0.3);
      EXPECT_TRUE(row.takagi_taupin_summary.warnings.empty()) << row.takagi_taupin_summary.warnings[0];
    } else {
      EXPECT_FALSE(row.ok || row.derived_ok);
      EXPECT_EQ(row.error.kind, model::Error::Kind::setup);
      EXPECT_TRUE(row.error.message.find("5.67° < α < 174.33° or 174.33° < α < 185.67° here") != std::string::npos)
          << row.error.message;
    }
  }
}

}  // namespace
