// The plate as an anisotropic crystal through the model library: against the peer's curves,
// today's isotropic options as plates, the Penning–Polder ratio, and the refusals.
#include "model/plate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/takagi_taupin_curve.h"
#include "takagi_taupin/curve_shape.h"
#include "takagi_taupin/elastic_compliance.h"
#include "takagi_taupin/peer_file.h"

namespace {

const std::string source = BENDOSCOPE_SOURCE_DIR;

model::Crystal crystal(const std::string& file) {
  return model::load_crystal(source + "/tests/model/fixtures/" + file).value();
}

double relative(double ours, double peer) { return std::fabs(ours / peer - 1.0); }

const model::Plate si111{.material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}};

model::Plate held(model::Plate p) {
  p.holding = model::Holding::held;
  return p;
}

// PyTTE 1.0 with silicon's compliance, its susceptibilities xraylib's with B = 0: the crystal
// file is made the same way (Si111_B0). Its Bragg angle and χ differ from the file's by ~1 µrad
// and ~1e-4, so the comparison is of the curves' shapes, on the peer's own angle points.
TEST(PlatePeerCurves, PeakWidthAndIntegralWithinOnePercent) {
  const model::Crystal si = crystal("Si111_B0.crystal");
  const model::Setup symmetric{.photon_energy_eV = 50000, .radius_m = 5, .asymmetry_deg = 90, .thickness_mm = 1};
  const model::Setup asymmetric{
      .photon_energy_eV = 33169, .radius_m = 12.98, .asymmetry_deg = 63.78, .thickness_mm = 0.7};
  const model::Setup held_asymmetric{.photon_energy_eV = 50000, .radius_m = 20, .asymmetry_deg = 80, .thickness_mm = 2};
  struct Case {
    const char* file;
    model::Setup setup;
    model::Plate plate;
  };
  const Case cases[] = {
      {"A1_pytte_si111_free.txt", symmetric, si111},
      {"A2_pytte_si111_held.txt", symmetric, held(si111)},
      {"A3_pytte_si111_asymmetric_free.txt", asymmetric, si111},
      // The shear's sign decides this one: reversed, its FWHM is half the peer's.
      {"H1_pytte_si111_asymmetric_held.txt", held_asymmetric, held(si111)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto peer = takagi_taupin::testing::read_peer_curve(source + "/tests/takagi_taupin/fixtures/" + c.file);
    ASSERT_GT(peer.dtheta_urad.size(), 500u);
    const model::Derived d = model::derive(si, c.setup).value();
    const auto ours = model::takagi_taupin_curve(d, peer.dtheta_urad, {.plate = c.plate});
    ASSERT_TRUE(ours) << ours.error().message;
    ASSERT_EQ(ours->unconverged, 0u);
    const auto a = takagi_taupin::testing::shape_of(ours->theta_urad, ours->diffracted);
    const auto b = takagi_taupin::testing::shape_of(peer.dtheta_urad, peer.diffracted);
    std::printf("%-36s peak %.5f/%.5f  FWHM %.4f/%.4f urad  integral %.5f/%.5f urad\n", c.file, a.peak, b.peak, a.fwhm,
                b.fwhm, a.integral, b.integral);
    EXPECT_LT(relative(a.peak, b.peak), 0.01);
    EXPECT_LT(relative(a.fwhm, b.fwhm), 0.01);
    EXPECT_LT(relative(a.integral, b.integral), 0.01);
  }
}

// A holding alone is the plate of that holding without a material, to the bit.
TEST(Plate, AHoldingAloneIsTheIsotropicPlate) {
  const model::Derived d = model::derive(crystal("Si111.crystal"), {}).value();
  std::vector<double> theta;
  for (double t = -100; t <= 140; t += 2.5) theta.push_back(t);
  for (const model::Holding holding : {model::Holding::free, model::Holding::held}) {
    const auto today = model::takagi_taupin_curve(d, theta, {.holding = holding}).value();
    const auto plate = model::takagi_taupin_curve(d, theta, {.plate = model::Plate{.holding = holding}}).value();
    EXPECT_EQ(plate.diffracted, today.diffracted);
    EXPECT_EQ(plate.transmission, today.transmission);
  }
  // A plate given replaces the holding.
  const auto held_plate = model::takagi_taupin_curve(
      d, theta, {.holding = model::Holding::free, .plate = model::Plate{.holding = model::Holding::held}});
  EXPECT_EQ(held_plate->diffracted,
            model::takagi_taupin_curve(d, theta, {.holding = model::Holding::held})->diffracted);
}

// Table name, the user's C11 C12 C44 and the user's compliance are the same crystal.
TEST(Plate, TheTablesConstantsAndTheUsersAreTheSamePlate) {
  const model::Derived d = model::derive(crystal("Si111.crystal"), {}).value();
  model::Plate constants = si111, compliance = si111;
  constants.material = model::CubicConstants{165.78, 63.94, 79.62};
  constants.lattice_constant_m = 5.431e-10;
  compliance.material = takagi_taupin::cubic_compliance(165.78, 63.94, 79.62);
  compliance.lattice_constant_m = 5.431e-10;
  const auto a = model::plate_elasticity(si111, d), b = model::plate_elasticity(constants, d),
             c = model::plate_elasticity(compliance, d);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ((*a)->lab_compliance, (*b)->lab_compliance);
  EXPECT_EQ((*a)->lab_compliance, (*c)->lab_compliance);
  model::Plate lower_case = si111;
  lower_case.material = "si";
  EXPECT_TRUE(model::plate_elasticity(lower_case, d));
}

// The anticlastic ratio −S12/S11 for a Penning–Polder setup: 0.180 for the symmetric Si 111 cut
// about [1 −1 0] (the elastic note's check), another value once the cut is asymmetric.
TEST(Plate, PoissonRatioOfTheFreePlateInTheLabFrame) {
  const model::Crystal si = crystal("Si111.crystal");
  const model::Derived symmetric = model::derive(si, {.photon_energy_eV = 50000, .asymmetry_deg = 90}).value();
  const model::Derived asymmetric = model::derive(si, {}).value();  // 63.78°
  EXPECT_NEAR(model::plate_poisson_ratio(si111, symmetric).value(), 0.180, 5e-4);
  const double at_63 = model::plate_poisson_ratio(si111, asymmetric).value();
  std::printf("Si 111 about [1 -1 0]: -S12/S11 %.4f at 90 deg, %.4f at 63.78 deg\n",
              model::plate_poisson_ratio(si111, symmetric).value(), at_63);
  EXPECT_GT(std::fabs(at_63 - 0.180), 1e-3);
  EXPECT_EQ(model::plate_poisson_ratio(model::Plate{}, asymmetric).value(), 0.224);  // the setup's own
}

// The cut turned about the reflection: right-handed about (1 1 1), so 60° takes [1 −1 0] to
// [1 0 −1] (the other hand would give [0 −1 1]); 120° is the cube's own three-fold turn, the
// same plate. A turned axis is a real direction that the plate takes as the whole one.
TEST(Plate, BendingAxisTurnedAboutTheReflection) {
  const model::Derived d = model::derive(crystal("Si111.crystal"), {.photon_energy_eV = 50000}).value();
  EXPECT_EQ(model::rotated_bending_axis(si111, 0.0).value(), si111.bending_axis);  // to the bit
  struct Case {
    double rotation_deg;
    std::array<double, 3> along;  // the same direction, of the same length √2
  };
  const double third = std::sqrt(2.0 / 6.0);
  for (const Case& c : {Case{60, {1, 0, -1}}, Case{90, {third, third, -2 * third}}, Case{120, {0, 1, -1}},
                        Case{-60, {0, -1, 1}}, Case{360, {1, -1, 0}}}) {
    SCOPED_TRACE(c.rotation_deg);
    const std::array<double, 3> axis = model::rotated_bending_axis(si111, c.rotation_deg).value();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], c.along[i], 1e-15);
    model::Plate turned = si111, whole = si111;
    turned.bending_axis = axis;
    whole.bending_axis = c.along;
    const auto a = model::plate_elasticity(turned, d), b = model::plate_elasticity(whole, d);
    ASSERT_TRUE(a && b) << (a ? b.error().message : a.error().message);
    for (int m = 0; m < 6; ++m)
      for (int n = 0; n < 6; ++n) EXPECT_NEAR((*a)->lab_compliance[m][n], (*b)->lab_compliance[m][n], 1e-16);
  }
  const auto at_0 = model::plate_elasticity(si111, d), at_120 = [&] {
    model::Plate p = si111;
    p.bending_axis = model::rotated_bending_axis(si111, 120).value();
    return model::plate_elasticity(p, d);
  }();
  for (int m = 0; m < 6; ++m)
    for (int n = 0; n < 6; ++n) EXPECT_NEAR((*at_120)->lab_compliance[m][n], (*at_0)->lab_compliance[m][n], 1e-16);
  // Refused: no orientation to turn, an angle that is not one, and a real axis off perpendicular.
  model::Plate tilted = si111;
  tilted.bending_axis = {0.7, -0.7, 0.001};
  const std::pair<model::Result<std::array<double, 3>>, const char*> refusals[] = {
      {model::rotated_bending_axis(model::Plate{}, 30), "needs the plate's reflection (h k l) and bending axis"},
      {model::rotated_bending_axis(si111, NAN), "finite angle"},
      {model::rotated_bending_axis(tilted, 30), "[0.7 -0.7 0.001] is not perpendicular to the reflection (1 1 1)"},
  };
  for (const auto& [r, reason] : refusals) {
    ASSERT_FALSE(r) << reason;
    EXPECT_NE(r.error().message.find(reason), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().kind, model::Error::Kind::setup);
  }
  EXPECT_FALSE(model::plate_elasticity(tilted, d));
}

TEST(Plate, RefusesWithTheReason) {
  const model::Crystal si_111_file = crystal("Si111.crystal"), si_220_file = crystal("Si220.crystal"),
                       ge_220_file = crystal("Ge220.crystal");
  const model::Derived si_111 = model::derive(si_111_file, {.photon_energy_eV = 50000}).value();
  const model::Derived si_220 = model::derive(si_220_file, {.photon_energy_eV = 50000}).value();
  const model::Derived ge_220 = model::derive(ge_220_file, {.photon_energy_eV = 50000}).value();
  const auto file_of = [&](const model::Derived* d) {
    return d == &si_111 ? &si_111_file : d == &si_220 ? &si_220_file : &ge_220_file;
  };
  model::Plate tilted = si111, unknown = si111, no_lattice = si111, unstable = si111, si_as_220 = si111, ge = si111;
  tilted.bending_axis = {1, 1, 0};
  unknown.material = "quartz";
  no_lattice.material = model::CubicConstants{165.78, 63.94, 79.62};
  unstable.material = model::CubicConstants{60, 70, 80};
  unstable.lattice_constant_m = 5.431e-10;
  si_as_220.reflection = {2, 2, 0};
  si_as_220.bending_axis = {0, 0, 1};
  ge.material = "Ge";
  ge.reflection = {2, 2, 0};
  ge.bending_axis = {1, -1, 0};
  model::Plate ge_as_111 = ge;
  ge_as_111.reflection = {1, 1, 1};
  struct Case {
    const model::Derived* d;
    model::Plate plate;
    const char* reason;  // a part of the message; empty: accepted
  };
  const Case cases[] = {
      {&si_111, si111, ""},
      {&si_111, tilted, "the bending axis [1 1 0] is not perpendicular to the reflection (1 1 1)"},
      {&si_111, unknown, "no elastic constants for 'quartz' in the table (Si, Ge, GaAs, diamond)"},
      {&si_111, no_lattice, "need the crystal's lattice constant"},
      {&si_111, unstable, "stable cubic crystal"},
      // A file of Si 220 given as 111, and the other way round.
      {&si_220, si111,
       "the reflection (1 1 1) of Si has the spacing a/sqrt(3) = 3.1356 A (a = 5.43102 A), the crystal file's D_SPACING is 1.92004 A"},
      {&si_111, si_as_220, "the crystal file's D_SPACING is 3.13542 A"},
      {&ge_220, ge, ""},
      {&ge_220, ge_as_111, "more than 1e-4"},
  };
  for (const Case& c : cases) {
    const auto e = model::plate_elasticity(c.plate, *c.d);
    const auto setting = model::takagi_taupin_setting(*c.d, c.plate);
    // None of these depends on the setup: the check against the file alone says the same.
    const std::optional<model::Error> before_any_setup = model::plate_error(c.plate, *file_of(c.d));
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(e && setting) << (e ? setting.error().message : e.error().message);
      EXPECT_FALSE(before_any_setup) << before_any_setup->message;
      continue;
    }
    ASSERT_TRUE(before_any_setup) << c.reason;
    EXPECT_EQ(before_any_setup->message, e ? "" : e.error().message);
    ASSERT_FALSE(e) << c.reason;
    EXPECT_NE(e.error().message.find(c.reason), std::string::npos) << e.error().message;
    EXPECT_EQ(e.error().message.rfind("plate: ", 0), 0u);
    EXPECT_EQ(e.error().kind, model::Error::Kind::setup);
    ASSERT_FALSE(setting);
    EXPECT_EQ(setting.error().message, e.error().message);
    EXPECT_FALSE(model::takagi_taupin_curve(*c.d, std::vector<double>{0.0}, {.plate = c.plate}));
    EXPECT_FALSE(model::plate_poisson_ratio(c.plate, *c.d));
  }
}

}  // namespace
