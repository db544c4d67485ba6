// The four intensity columns of every row, worked out in plain double from
// the values the run printed, for a crystal bent either way.
#include <complex>
#include <numbers>
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

// Runs the program once for each bend case and rebuilds four columns of every curve row from the
// run-wide values it printed. The test reads those values, derives the absorption mu and the ratio
// kappa in metre units, then steps y over the rows and forms two roots x at the entrance and at
// the exit. A lambda turns each root pair into an intensity, which the printed fraction shares out
// between two columns. B, beta and the structure factors come from the run itself, so only the
// step from them to the curve is checked.
constexpr double pi = std::numbers::pi;

struct BendCase {
  const char* name;
  const char* asymmetry_angle;
  bool beta_positive;  // only then do the bending and anomalous-absorption terms act
};

// Test names and failure messages show the case by its name.
void PrintTo(const BendCase& c, std::ostream* os) { *os << c.name; }

const BendCase bend_cases[] = {
    {"NegativeBeta", ",", false},
    {"PositiveBeta", "116.22", true},
};

class CurveValues : public ::testing::TestWithParam<BendCase> {};

TEST_P(CurveValues, IntensitiesFollowThePenningPolderBranches) {
  InputFile input;
  input.asymmetry_angle = GetParam().asymmetry_angle;
  const RunResult r = run_with(input);
  ASSERT_EQ(r.status, 0);
  const auto report = slice(r.inf, find_line(r.inf, " Starts data from Structure Factor calculation."), 60);

  // Run-wide values as printed.
  const double B = labelled(r.out, "<<>>  B : ");
  const double gamma0 = labelled(r.out, "<<>>  gamma 0 : ");
  const double lambda_a = labelled(r.inf, "Wavelength [A]:      ");
  // Not the beta of the report below: this one bends the crystal and shifts y by beta * t across
  // the plate, while beta_ref enters only through mu.
  const double beta = labelled(r.inf, "beta [deformation parameter]: ");
  const double fract = labelled(r.inf, "fraction of new wavefields: ");
  ASSERT_EQ(beta > 0, GetParam().beta_positive) << beta;
  const auto fh = labelled_complex(report, "Structure factor FH = ");
  const auto fhbar = labelled_complex(report, "Structure factor FH_BAR = ");
  const double rn = labelled(report, "e^2/(mc^2)/V = ");
  const double beta_ref = labelled(report, "            beta = ");

  // Absorption and the ratio of the absorptive susceptibilities.
  const double lambda = lambda_a * 1e-10;
  // The wavelength in cm (1 Å = 1e-8 cm) gives mu per cm; the factor 100 makes it per metre, to
  // match t.
  const double mu = 4 * pi * beta_ref / (lambda_a * 1e-8) * 100;
  // Dividing by the printed e^2/(mc^2)/V recovers the cell volume in cm³, and 1e-6 takes it to m³.
  const double chiscale = 2.817940289458e-15 / (pi * (2.81793807e-13 / rn * 1e-6));
  const std::complex<double> str =
      std::sqrt(std::complex<double>(fh[0], fh[1]) * std::complex<double>(fhbar[0], fhbar[1]));
  const double kappa = (str.imag() * chiscale * lambda * lambda) / (-lambda * mu / (2 * pi));
  const double t = 0.699999988079071 / 1000;

  auto intensity = [&](double x_in, double x_out, double w_in, double w_out) {
    double bend = 0, anomalous = 0;
    if (beta > 0) {
      bend = (B - 1) * (x_in - x_out) / (2 * beta * t);
      anomalous = std::log(x_in / x_out) * B * kappa / (beta * t);
    }
    const double a = t * mu * (1 + bend + anomalous) / gamma0;
    return x_in * x_in / (B * B) * std::exp(-a) * w_in * w_out;
  };

  const auto rows = rows_of(r.dat);
  ASSERT_EQ(rows.size(), 401u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double y = static_cast<double>(i) * 0.10000000149011612 - 15.0;
    const double y_exit = y - beta * t;
    const double root_in = std::sqrt(y * y + B), root_out = std::sqrt(y_exit * y_exit + B);
    // With B > 0 the root exceeds |y|, so both xm are negative and both xp positive. Each ratio
    // x_in / x_out is then positive, as the logarithm in `intensity` needs.
    const double xm_in = y - root_in, xm_out = y_exit - root_out;
    const double xp_in = y + root_in, xp_out = y_exit + root_out;
    // Since xm * xp = -B, the weights of the two roots add up to 1: for B = 1 and y = 0, x is -1
    // or 1 and each weight is 1/2.
    auto w = [&](double x) { return B / (x * x + B); };
    const double g_minus = intensity(xm_in, xm_out, w(xm_in), w(xm_out));
    const double g_plus = intensity(xp_in, xp_out, w(xp_in), w(xp_out));
    const Row& row = rows[i];
    EXPECT_TRUE(near_rel(row[7], (1 - fract) * g_minus, 1e-6)) << "Reflectivity, row " << i + 1;
    EXPECT_TRUE(near_rel(row[6], fract * g_minus * w(xm_in), 1e-6)) << "c2, row " << i + 1;
    EXPECT_TRUE(near_rel(row[5], fract * g_plus, 1e-6)) << "c3, row " << i + 1;
    EXPECT_TRUE(near_rel(row[4], (1 - fract) * g_plus * w(xp_in), 1e-6)) << "c4, row " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Run, CurveValues, ::testing::ValuesIn(bend_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace e2e
