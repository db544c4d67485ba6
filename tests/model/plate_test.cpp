// The plate as an anisotropic crystal through the model library: against the peer's curves,
// today's isotropic options as plates, the Penning–Polder ratio, and the refusals.
#include "model/plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "model/takagi_taupin_curve.h"
#include "takagi_taupin/curve_shape.h"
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
  const model::Setup asymmetric{.photon_energy_eV = 33169, .radius_m = 12.98, .asymmetry_deg = 63.78, .thickness_mm = 0.7};
  struct Case {
    const char* file;
    model::Setup setup;
    model::Plate plate;
  };
  const Case cases[] = {
      {"A1_pytte_si111_free.txt", symmetric, si111},
      {"A2_pytte_si111_held.txt", symmetric, held(si111)},
      {"A3_pytte_si111_asymmetric_free.txt", asymmetric, si111},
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
    std::printf("%-36s peak %.5f/%.5f  FWHM %.4f/%.4f urad  integral %.5f/%.5f urad\n", c.file, a.peak, b.peak,
                a.fwhm, b.fwhm, a.integral, b.integral);
    EXPECT_LT(relative(a.peak, b.peak), 0.01);
    EXPECT_LT(relative(a.fwhm, b.fwhm), 0.01);
    EXPECT_LT(relative(a.integral, b.integral), 0.01);
  }
}

}  // namespace
