// Bragg settings through the requests: the Penning–Polder theory, of Laue plates, refuses
// them in every request that can ask for it, with one text.
#include <gtest/gtest.h>

#include <functional>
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

}  // namespace
