// The bent-plate propagator: its frame integrals, its order, and the answer of a plain
// fine-step integration of the depth equations in their Riccati form.
#include "takagi_taupin/propagator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "peer_file.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/takagi_taupin/fixtures/";

// Composite Simpson rule on [-1/2, 1/2] and on the triangle u2 < u1 of that square.
cplx simpson(const std::function<cplx(double)>& f, double a, double b, int n = 2000) {
  const double h = (b - a) / n;
  cplx sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
  return sum * (h / 3);
}
cplx over_triangle(const std::function<cplx(double, double)>& f) {
  return simpson([&](double u1) { return simpson([&](double u2) { return f(u1, u2); }, -0.5, u1, 600); }, -0.5, 0.5,
                 600);
}

TEST(SlabIntegrals, MatchQuadratureOnBothSidesOfTheSeriesLimit) {
  // |x²| from small (series) through 1 (the switch) to large (closed forms), real and complex.
  const cplx xs[] = {{0.05, 0.0}, {0.0, 0.99}, {0.6, 0.85}, {0.0, 1.01}, {1.3, 0.4}, {0.02, 4.0}};
  for (const cplx x : xs) {
    SCOPED_TRACE(x);
    const auto sh = [&](cplx v) { return std::sinh(v); };
    const cplx first = simpson([&](double u) { return u * sh(2.0 * x * u) / (2.0 * x); }, -0.5, 0.5);
    const cplx P = over_triangle([&](double u1, double u2) { return u1 * u2 * sh(2.0 * x * (u1 - u2)); });
    const cplx Q = over_triangle([&](double u1, double u2) {
      return u1 * u2 * (sh(2.0 * x * (u1 - u2)) - sh(2.0 * x * u1) + sh(2.0 * x * u2));
    });
    const SlabIntegrals got = slab_integrals(x * x);
    EXPECT_LT(std::abs(got.first / first - 1.0), 1e-9);
    EXPECT_LT(std::abs(got.second / (-P / (2.0 * x)) - 1.0), 1e-8);
    EXPECT_LT(std::abs(got.third / (-Q / (4.0 * x * x * x)) - 1.0), 1e-8);
  }
}

TEST(CoshSinhc, SeriesAndClosedFormAgreeAtTheSwitch) {
  // The switch at |y| = 0.1, in every direction; the closed form further out.
  for (const cplx y : {cplx(0.0999, 0.0), cplx(0.1001, 0.0), cplx(0.0, -0.0999), cplx(0.0, -0.1001), cplx(-0.1001, 0.0),
                       cplx(-0.0708, 0.0708), cplx(0.999, 0.0), cplx(0.0, -1.001), cplx(-40.0, 3.0)}) {
    const cplx m = std::sqrt(y);
    const CoshSinhc got = cosh_sinhc(y);
    EXPECT_LT(std::abs(got.cosh - std::cosh(m)), 1e-14 * std::abs(std::cosh(m))) << y;
    EXPECT_LT(std::abs(got.sinhc - std::sinh(m) / m), 1e-14 * std::abs(std::sinh(m) / m)) << y;
  }
}

// The closed form's own exponential, sine and cosine, over the roots that slabs reach: real
// parts of absorption and tails, imaginary parts of up to many turns, and beyond the reach of
// its argument reduction.
TEST(CoshSinhc, ClosedFormHoldsFourteenDigitsWhereverTheSlabsTakeIt) {
  int checked = 0;
  for (const double re : {-40.0, -3.1, -0.7, 0.0, 0.02, 1.3, 9.0, 35.0, 300.0}) {
    for (const double im : {0.0, 0.4, -1.2, 2.9, -7.5, 20.0, 101.3, -777.7, 3.3e4, 1e6}) {
      const cplx m{re, im};
      if (std::norm(m * m) <= 1.0) continue;
      const CoshSinhc got = cosh_sinhc(m * m);
      // Rounding in m² and in m itself: about |m| ulps of the phase.
      const double phase_ulps = 1e-14 * std::max(1.0, std::abs(m) / 8.0);
      EXPECT_LT(std::abs(got.cosh - std::cosh(m)), phase_ulps * std::abs(std::cosh(m)) + 1e-300) << m;
      EXPECT_LT(std::abs(got.sinhc - std::sinh(m) / m), phase_ulps * std::abs(std::sinh(m) / m) + 1e-300) << m;
      ++checked;
    }
  }
  EXPECT_GT(checked, 80);
}

struct BentPoint {
  const char* file;
  double dtheta_urad;
};
// Near the peak (resonance inside the plate), on its flank, in a tail.
const BentPoint bent_points[] = {
    {"B1_pytte_anticlastic_free.txt", 5.0},
    {"B1_pytte_anticlastic_free.txt", 38.0},
    {"M1p_pytte_anticlastic_free.txt", -20.0},
    {"B1_pytte_anticlastic_suppressed.txt", 120.0},
};

Intensities with_slabs(const Setting& s, double dtheta_urad, int slabs) {
  const Coefficients c = coefficients(s, dtheta_urad * 1e-6, 1.0);
  return exit_intensities(c, propagate(c, deformation_line(s, c), s.thickness_m, slabs));
}

TEST(Propagator, ErrorFallsAsTheSixthPowerOfTheSlab) {
  const auto peer = testing::read_peer_curve(fixtures + "B1_pytte_anticlastic_free.txt");
  const double reference = with_slabs(peer.setting, 5.0, 4096).diffracted;
  const double e_coarse = std::fabs(with_slabs(peer.setting, 5.0, 48).diffracted - reference);
  const double e_fine = std::fabs(with_slabs(peer.setting, 5.0, 96).diffracted - reference);
  EXPECT_GT(e_coarse, 1e-9);  // still above rounding
  EXPECT_GT(std::log2(e_coarse / e_fine), 5.5);
}

// The depth equations as written for ξ = Dh/D0 and D0, by fourth-order Runge–Kutta in small steps:
// the exit amplitudes, their whole phase included.
Amplitudes riccati_reference(const Setting& s, double dtheta_urad, int steps) {
  const Coefficients c = coefficients(s, dtheta_urad * 1e-6, 1.0);
  const cplx i{0, 1};
  struct Y {
    cplx xi, logD0;
  };
  const auto f = [&](double z, Y y) {
    const cplx eta = c.c_0 + c.beta + deformation_term(s, c, z);
    return Y{i * (c.c_b * y.xi * y.xi + eta * y.xi + c.c_h), -i * (c.g_0 + c.g_b * y.xi)};
  };
  const double h = -s.thickness_m / steps;
  Y y{0.0, 0.0};
  for (int n = 0; n < steps; ++n) {
    const double z = n * h;
    const Y k1 = f(z, y);
    const Y k2 = f(z + h / 2, {y.xi + h / 2 * k1.xi, y.logD0 + h / 2 * k1.logD0});
    const Y k3 = f(z + h / 2, {y.xi + h / 2 * k2.xi, y.logD0 + h / 2 * k2.logD0});
    const Y k4 = f(z + h, {y.xi + h * k3.xi, y.logD0 + h * k3.logD0});
    y.xi += h / 6 * (k1.xi + 2.0 * k2.xi + 2.0 * k3.xi + k4.xi);
    y.logD0 += h / 6 * (k1.logD0 + 2.0 * k2.logD0 + 2.0 * k3.logD0 + k4.logD0);
  }
  const cplx D0 = std::exp(y.logD0);
  return {D0, y.xi * D0};
}

TEST(Propagator, AgreesWithAFineStepIntegrationOfTheRiccatiForm) {
  for (const BentPoint& bp : bent_points) {
    SCOPED_TRACE(std::string(bp.file) + " " + std::to_string(bp.dtheta_urad));
    const Setting s = testing::read_peer_curve(fixtures + bp.file).setting;
    const PointSolution ours = solve_point(s, bp.dtheta_urad * 1e-6, 1.0, 1e-9);
    ASSERT_TRUE(ours.converged);
    // Converged to about 1e-10 at this step count.
    const Amplitudes exit = riccati_reference(s, bp.dtheta_urad, 200000);
    const Intensities ref = exit_intensities(coefficients(s, bp.dtheta_urad * 1e-6, 1.0), exit);
    EXPECT_NEAR(ours.value.diffracted, ref.diffracted, 5e-9);
    EXPECT_NEAR(ours.value.transmission, ref.transmission, 5e-9);
    // The amplitudes too: the phase the propagator leaves out is put back with the bending's share.
    EXPECT_LT(std::abs(ours.exit.D0 - exit.D0), 5e-9);
    EXPECT_LT(std::abs(ours.exit.Dh - exit.Dh), 5e-9);
  }
}

// Angles and slab lengths whose steps take every branch: the series of x² (peak, short slab),
// the series of x²/4 and the closed form (tails, long slabs), a flat plate's exact step.
struct LaneCase {
  const char* file;
  double dtheta_urad;
  double slabs;  // the slab is the thickness over this
  bool flat;
};
const LaneCase lane_cases[] = {
    {"B1_pytte_anticlastic_free.txt", 5.0, 400.0, false},   {"B1_pytte_anticlastic_free.txt", 5.0, 30.0, false},
    {"B1_pytte_anticlastic_free.txt", 38.0, 60.0, false},   {"B1_pytte_anticlastic_free.txt", 120.0, 50.0, false},
    {"B1_pytte_anticlastic_free.txt", 120.0, 3.0, false},   {"M1p_pytte_anticlastic_free.txt", -20.0, 90.0, false},
    {"M1p_pytte_anticlastic_free.txt", -300.0, 7.0, false}, {"B1_pytte_anticlastic_free.txt", 2.0, 1.0, true},
    {"B1_pytte_anticlastic_free.txt", 60.0, 1e5, false},
};

TEST(StepLanes, EachLaneIsItsAnglesOwnStepToTheBit) {
  const std::size_t n = std::size(lane_cases);
  std::vector<SlabStepper> steppers;
  std::vector<double> z, h;
  for (const LaneCase& lc : lane_cases) {
    const Setting s = testing::read_peer_curve(fixtures + lc.file).setting;
    const Coefficients c = coefficients(s, lc.dtheta_urad * 1e-6, 1.0);
    steppers.push_back(slab_stepper(c, lc.flat ? LinearTerm{} : deformation_line(s, c)));
    h.push_back(-s.thickness_m / lc.slabs);
    z.push_back(-0.3 * s.thickness_m);
  }
  const Amplitudes D{{0.8, -0.1}, {0.05, 0.3}};
  // Every case beside every other: a lane's value must not depend on its neighbours.
  for (std::size_t first = 0; first < n; ++first) {
    SteppersInLanes st;
    AmplitudesInLanes in;
    std::array<double, lanes> zl{}, hl{};
    for (int l = 0; l < lanes; ++l) {
      const std::size_t k = (first + l * (first % 3 + 1)) % n;
      set_lane(st, l, steppers[k]);
      in.D0_re[l] = D.D0.real(), in.D0_im[l] = D.D0.imag(), in.Dh_re[l] = D.Dh.real(), in.Dh_im[l] = D.Dh.imag();
      zl[l] = z[k];
      hl[l] = h[k];
    }
    // Whatever instructions the processor offers.
    for (const AmplitudesInLanes& out : {step_lanes(st, in, zl, hl), step_lanes_baseline(st, in, zl, hl)}) {
      for (int l = 0; l < lanes; ++l) {
        const std::size_t k = (first + l * (first % 3 + 1)) % n;
        const Amplitudes one = step(steppers[k], D, z[k], h[k]);
        SCOPED_TRACE(std::to_string(k) + " in lane " + std::to_string(l));
        EXPECT_EQ(out.D0_re[l], one.D0.real());
        EXPECT_EQ(out.D0_im[l], one.D0.imag());
        EXPECT_EQ(out.Dh_re[l], one.Dh.real());
        EXPECT_EQ(out.Dh_im[l], one.Dh.imag());
      }
    }
    // Two inputs through one slab's factors (the columns of the depth tables): each as alone.
    AmplitudesInLanes second;
    second.Dh_re.fill(1.0);
    const TwoInLanes both = step_lanes(st, TwoInLanes{in, second}, zl, hl);
    for (int l = 0; l < lanes; ++l) {
      const std::size_t k = (first + l * (first % 3 + 1)) % n;
      SCOPED_TRACE(std::to_string(k) + " in lane " + std::to_string(l) + " of two inputs");
      for (const auto& [out, input] : {std::pair{both.first, D}, std::pair{both.second, Amplitudes{0.0, 1.0}}}) {
        const Amplitudes one = step(steppers[k], input, z[k], h[k]);
        EXPECT_EQ(out.D0_re[l], one.D0.real());
        EXPECT_EQ(out.D0_im[l], one.D0.imag());
        EXPECT_EQ(out.Dh_re[l], one.Dh.real());
        EXPECT_EQ(out.Dh_im[l], one.Dh.imag());
      }
    }
  }
}

}  // namespace
}  // namespace takagi_taupin
