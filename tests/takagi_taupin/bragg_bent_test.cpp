// Bent reflecting crystals against a separate integration of the Riccati form, written here:
// Gragg–Bulirsch–Stoer steps (explicit midpoint steps extrapolated to order 16) from the back
// surface up, at a tolerance far below the solver's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "bragg_peer_file.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

Setting peer_setting(const char* file) { return testing::read_bragg_peer_curve(fixtures + file).setting; }

// y = (ξ, L): dξ/dz = i [cb ξ² + (c0 + β + s(z)) ξ + ch] and dL/dz = i (g0 + gb ξ), from ξ = L = 0 at
// z = -t up to z = 0; then Dh(0) = ξ(0) and D0(-t) = exp(L(0)), for D0(0) = 1.
using State = std::array<cplx, 2>;

// The deformation term is linear in depth (x ∝ z on the incident ray): taken at the two surfaces.
struct Riccati {
  Coefficients c;
  double at_surface = 0.0, slope = 0.0;
  State operator()(double z, const State& y) const {
    const cplx i{0, 1};
    return {i * (c.c_b * y[0] * y[0] + (c.c_0 + c.beta + at_surface + slope * z) * y[0] + c.c_h),
            i * (c.g_0 + c.g_b * y[0])};
  }
};
Riccati riccati(const Setting& s, double dtheta, double C) {
  const Coefficients c = coefficients(s, dtheta, C);
  const double top = deformation_term(s, c, 0.0), back = deformation_term(s, c, -s.thickness_m);
  return {c, top, (top - back) / s.thickness_m};
}

State plus(const State& a, const State& b, double f = 1.0) { return {a[0] + f * b[0], a[1] + f * b[1]}; }

// The modified midpoint rule over H in n steps.
State midpoint(const Riccati& f, double z, const State& y, double H, int n) {
  const double h = H / n;
  State previous = y, current = plus(y, f(z, y), h);
  for (int m = 1; m < n; ++m) {
    const State next = plus(previous, f(z + m * h, current), 2 * h);
    previous = current;
    current = next;
  }
  const State last = plus(current, f(z + H, current), h);
  return {(last[0] + previous[0]) / 2.0, (last[1] + previous[1]) / 2.0};
}

struct Reference {
  Intensities value;
  Amplitudes surfaces;  // D0(-t) and Dh(0), with their whole phase
  int steps = 0;
};

Reference integrate(const Setting& s, double dtheta, double C, double tolerance) {
  const Riccati f = riccati(s, dtheta, C);
  constexpr int stages = 8;  // n = 2, 4, …, 16
  State y{0.0, 0.0};
  double z = -s.thickness_m, H = s.thickness_m / 64;
  int steps = 0;
  while (z < 0) {
    H = std::min(H, -z);
    std::array<std::array<State, stages>, stages> T;
    for (int j = 0; j < stages; ++j) {
      T[j][0] = midpoint(f, z, y, H, 2 * (j + 1));
      for (int k = 1; k <= j; ++k) {
        const double ratio = double(j + 1) / double(j + 1 - k);
        T[j][k] = plus(T[j][k - 1], plus(T[j][k - 1], T[j - 1][k - 1], -1.0), 1.0 / (ratio * ratio - 1));
      }
    }
    const State& best = T[stages - 1][stages - 1];
    const double error =
        std::max(std::abs(best[0] - T[stages - 1][stages - 2][0]), std::abs(best[1] - T[stages - 1][stages - 2][1]));
    // A step far too long overflows: error NaN, and the step shrinks.
    const double grow =
        error == error ? std::clamp(0.7 * std::pow(tolerance / error, 1.0 / (2 * stages - 1)), 0.2, 4.0) : 0.2;
    if (error <= tolerance) {
      y = best;
      z = H >= -z ? 0.0 : z + H;
      ++steps;
    }
    H *= grow;
  }
  const ScanGeometry& g = f.c.geometry;
  return {{std::norm(y[0]) * g.q_0 / std::fabs(g.q_h), std::norm(std::exp(y[1]))}, {std::exp(y[1]), y[0]}, steps};
}

Setting with_elasticity(Setting s, Holding holding, double sagittal_radius_m, const Indices& hkl) {
  const auto si = model::elastic_constants("Si").value();
  const Compliance cube = cubic_compliance(si.C11_GPa, si.C12_GPa, si.C44_GPa);
  s.elasticity = Elasticity{rotated(cube, lab_axes(hkl, {1, -1, 0}, s.asymmetry_rad)), holding, sagittal_radius_m};
  return s;
}

struct BentCase {
  const char* what;
  Setting setting;
};

std::vector<BentCase> bent_cases() {
  const Setting g3 = peer_setting("G3_pytte_si660_analyser.txt");
  const Setting g4 = peer_setting("G4_pytte_si333_anisotropic.txt");
  Setting si111 = peer_setting("G2_pytte_si111_flat_thin.txt");
  si111.thickness_m = 50e-6;
  si111.radius_m = 0.5;
  Setting grazing = si111;  // |b| = 0.2: grazing incidence
  grazing.asymmetry_rad = 190.0 * std::numbers::pi / 180;
  grazing.radius_m = -2.0;
  Setting g3_p = g3;
  g3_p.polarization = Polarization::p;
  Setting held = g3;
  held.holding = Holding::held;
  return {
      {"Si 660 analyser (G3), isotropic free", g3},
      {"Si 660 analyser, p", g3_p},
      {"Si 660 analyser, isotropic held", held},
      {"Si 333 (G4), anisotropic free, asymmetric", g4},
      {"Si 660, anisotropic held to a sphere", with_elasticity(g3, Holding::held, g3.radius_m, {6, 6, 0})},
      {"Si 660, two torques (R2 = -3 R1)", with_elasticity(g3, Holding::free, -3 * g3.radius_m, {6, 6, 0})},
      {"Si 111 8 keV 50 um, R 0.5 m", si111},
      {"Si 111 8 keV, grazing incidence, R -2 m", grazing},
  };
}

// On the curve's own 2001 points, where the tables serve most angles (for the cases that say so),
// every 25th point against the separate integration; on 61 points, where every angle walks alone,
// each point. Unoptimized or instrumented builds, where the reference is slow, take 13 points.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr std::size_t curve_points[] = {13};
#else
constexpr std::size_t curve_points[] = {61, default_range_points};
#endif

TEST(BraggBent, EveryPointAgreesWithASeparateIntegration) {
  for (const BentCase& bc : bent_cases()) {
    SCOPED_TRACE(bc.what);
    const Setting& s = bc.setting;
    ASSERT_EQ(setting_error(s), "");
    const bool p = s.polarization == Polarization::p;
    for (const std::size_t points : curve_points) {
      const std::vector<double> x = range_grid(automatic_range(s), points);
      const std::size_t every = points < 100 ? 1 : 25;
      const SharedDepth shared = shared_depth(s, x);
      const bool tables = !shared.tables[0].empty();
      const Curve got = solve_curve(s, x, {}, shared);
      ASSERT_EQ(got.unconverged, 0u);
      double worst = 0, worst_amplitude = 0, peak = 0;
      int steps = 0;
      for (std::size_t j = 0; j < x.size(); j += every) {
        const double dtheta = x[j] * 1e-6;
        const Reference ref = integrate(s, dtheta, polarization_factor(p, s.bragg_angle_rad + dtheta), 1e-12);
        steps = std::max(steps, ref.steps);
        peak = std::max(peak, ref.value.diffracted);
        const double off = std::max(std::fabs(got.diffracted[j] - ref.value.diffracted),
                                    std::fabs(got.transmission[j] - ref.value.transmission));
        worst = std::max(worst, off);
        EXPECT_LT(off, 1e-6) << x[j] << " urad of " << points;
        // Dh at the entrance and D0 at the back, phase and all.
        const PolarizedValues& v = p ? got.p : got.s;
        worst_amplitude =
            std::max({worst_amplitude, std::abs(v.Dh[j] - ref.surfaces.Dh), std::abs(v.D0[j] - ref.surfaces.D0)});
        EXPECT_LT(std::abs(v.Dh[j] - ref.surfaces.Dh), 1e-6) << x[j] << " urad of " << points;
        EXPECT_LT(std::abs(v.D0[j] - ref.surfaces.D0), 1e-6) << x[j] << " urad of " << points;
      }
      std::printf("%-44s %4zu points%s: worst |dR|, |dT| %.2e, amplitudes %.2e (peak %.3f, reference steps %d)\n",
                  bc.what, points, tables ? ", tables" : "", worst, worst_amplitude, peak, steps);
    }
  }
}

Setting without_absorption(Setting s) {
  s.chi_0 = s.chi_0.real();
  s.chi_hbar = std::conj(s.chi_h);
  return s;
}

// The bent cases, and a crystal some 650 extinction lengths thick, bent weakly enough that most
// angles dwell in the total-reflection range over hundreds of them.
TEST(BraggBent, ConservesEnergyWithoutAbsorption) {
  double worst = 0;
  std::vector<BentCase> cases = bent_cases();
  Setting thick = peer_setting("G2_pytte_si111_flat_thin.txt");
  thick.thickness_m = 1e-3;
  thick.radius_m = 50.0;
  cases.push_back({"Si 111 8 keV, 1 mm, R 50 m", thick});
  for (const BentCase& bc : cases) {
    SCOPED_TRACE(bc.what);
    const Setting s = without_absorption(bc.setting);
    const std::vector<double> x = range_grid(automatic_range(s), 201);
    const Curve got = solve_curve(s, x, {.tolerance = 1e-10});
    ASSERT_EQ(got.unconverged, 0u);
    for (std::size_t j = 0; j < x.size(); ++j) {
      worst = std::max(worst, std::fabs(got.diffracted[j] + got.transmission[j] - 1));
      EXPECT_NEAR(got.diffracted[j] + got.transmission[j], 1.0, 1e-9) << x[j];
    }
  }
  std::printf("bent, no absorption: worst |R + T - 1| %.2e\n", worst);
}

// The bent curve goes over to the flat one as the radius grows, as 1/R once the bending sweeps
// far less than a Darwin width across the depth (beyond some 1 km for 20 µm).
TEST(BraggBent, TendsToTheFlatCrystalAsTheRadiusGrows) {
  Setting flat = peer_setting("G2_pytte_si111_flat_thin.txt");
  flat.thickness_m = 20e-6;
  const std::vector<double> x = range_grid(automatic_range(flat), 201);
  const Curve reference = solve_curve(flat, x, {.tolerance = 1e-10});
  double previous = INFINITY;
  for (const double radius : {1e3, 1e4, 1e5, 1e6}) {
    Setting bent = flat;
    bent.radius_m = radius;
    const Curve got = solve_curve(bent, x, {.tolerance = 1e-10});
    ASSERT_EQ(got.unconverged, 0u);
    double off = 0;
    for (std::size_t j = 0; j < x.size(); ++j)
      off = std::max({off, std::fabs(got.diffracted[j] - reference.diffracted[j]),
                      std::fabs(got.transmission[j] - reference.transmission[j])});
    std::printf("R %8.0f m: worst difference from flat %.2e\n", radius, off);
    if (std::isfinite(previous)) {
      EXPECT_NEAR(previous / off, 10.0, 1.5) << radius;  // tenfold each decade
    }
    previous = off;
  }
  EXPECT_LT(previous, 1e-4);
}

}  // namespace
}  // namespace takagi_taupin
