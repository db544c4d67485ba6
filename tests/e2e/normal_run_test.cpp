// A complete run with the default geometry: every section of the console and
// the info file, the model quantities worked out again from the values the
// run printed, and the curve rows.
#include <complex>
#include <numbers>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

// Runs the program once for the whole suite and lets the tests read that one stored result through
// run(). Some tests check fixed line positions. The others parse printed numbers back out of the
// console and info file and put them through the formulas again, so their expected values follow
// from the run itself and not from a stored reference curve. The tests only read the shared
// result, so their order does not matter.
constexpr double pi = std::numbers::pi;

class NormalRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InputFile input;
    input.title = "  Bent Si(111)  ";
    input.photon_energy = "33169.0, 1.0";  // the second number is never read
    // Owned by the fixture until TearDownTestSuite deletes it. GoogleTest calls this function
    // once, before the suite's first test.
    run_ = new RunResult(run_with(input));
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite; outside that span the pointer is
  // null.
  static const RunResult& run() { return *run_; }

  // Where the structure-factor report sits in the info file.
  static std::size_t report_begin() {
    return find_line(run().inf, " Starts data from Structure Factor calculation.") + 1;
  }
  // Index of the closing marker itself, so the report is the half-open range from report_begin()
  // up to here.
  static std::size_t report_end() { return find_line(run().inf, " Ends data from Structure Factor calculation."); }
  static std::vector<std::string> report() { return slice(run().inf, report_begin(), report_end() - report_begin()); }

  // The defaults of the program, in the units of the computation.
  static constexpr double photon_energy = 33169.0;
  static constexpr double y_min = -15.0;
  // The single-precision value nearest 0.1, widened to double. Writing 0.1 here would shift the
  // last of the 401 points by about 6e-7. The radius and the asymmetry angle below are widened
  // floats too.
  static constexpr double y_step = 0.10000000149011612;
  static constexpr double radius = 12.979999542236328;
  static constexpr double alpha = 63.779998779296875 * pi / 180.0;
  static constexpr double poisson = 0.224;
  static constexpr double d_spacing_cm = 3.1356e-8;  // of the fixture

  // Photon energy in eV to wavelength: 12398.5400390625 / 33169 gives about 0.3738 angstrom.
  static double lambda_angstrom() { return 12398.5400390625 / photon_energy; }

 private:
  static RunResult* run_;
};

RunResult* NormalRun::run_ = nullptr;

TEST_F(NormalRun, EndsNormallyWithTheConsoleReport) {
  EXPECT_EQ(run().status, 0);
  EXPECT_TRUE(run().err.empty());
  // 14 banner lines, 3 for reading the input, 4 geometry values and the final message. It is an
  // ASSERT because the fixed indices below need all 22.
  ASSERT_EQ(run().out.size(), 22u);
  EXPECT_EQ(slice(run().out, 0, 14), banner());
  EXPECT_EQ(slice(run().out, 14, 3),
            (std::vector<std::string>{"  ", " Reading inputs from file bendoscope.inp", " Done."}));
  const std::vector<std::string> labels = {" <<>>  bragg angle:  ", " <<>>  gamma 0 :  ", " <<>>  gamma H :  ",
                                           " <<>>  B :  "};
  // rfind with position 0 tests only whether the line starts with the label; the numbers are
  // checked in the geometry test.
  for (std::size_t k = 0; k < labels.size(); ++k) EXPECT_EQ(run().out[17 + k].rfind(labels[k], 0), 0u) << k;
  EXPECT_EQ(run().out[21], " Files bendoscope.dat and bendoscope.inf written to disk.");
}

TEST_F(NormalRun, InfoFileHoldsBannerInputEchoAndDerivedSection) {
  const auto& inf = run().inf;
  EXPECT_EQ(slice(inf, 0, 14), banner());
  EXPECT_EQ(slice(inf, 14, 12), default_input_section("silicon_111.crystal"));
  // The section starts at 26, after 14 banner lines and 12 input lines.
  const auto derived = slice(inf, 26, 8);
  ASSERT_EQ(derived.size(), 8u);
  EXPECT_EQ(derived[0], " **derived:");
  EXPECT_DOUBLE_EQ(labelled(derived, "Wavelength [A]:      "), lambda_angstrom());
  EXPECT_DOUBLE_EQ(labelled(derived, "Asymmetry angle [rad]:  "), 63.779998779296875 / 57.29577951308232);
  // 40 / 0.10000000149011612 + 1 is just below 401 and truncates to 400; the report prints one
  // more than that, 401.
  EXPECT_EQ(derived[3], " number of points:  401");
  EXPECT_EQ(slice(derived, 4, 4),
            (std::vector<std::string>{"  ", "  ", " ##############################################",
                                      " Starts data from Structure Factor calculation."}));
}

TEST_F(NormalRun, InfoFileClosesWithAsymmetryBlockAndClosingReport) {
  const auto& inf = run().inf;
  const std::size_t end = report_end();
  ASSERT_GT(end, report_begin()) << "the structure-factor report lies between the brackets";
  const auto tail = slice(inf, end, inf.size() - end);
  // Guards the fixed indices below. Entries 10 and 11 are not compared in this test.
  ASSERT_EQ(tail.size(), 19u);
  EXPECT_EQ(slice(tail, 0, 4),
            (std::vector<std::string>{" Ends data from Structure Factor calculation.",
                                      " ##############################################", "  ", "  "}));
  // The asymmetry block repeats the console's values, framed by empty lines.
  EXPECT_EQ(tail[4], " ");
  // Compared as text, so both files must print the same digits, not merely close values.
  EXPECT_EQ(tail[5], " Asymmetric Factor B =  " + *value_text(run().out[20], "<<>>  B : "));
  EXPECT_EQ(tail[6], " Director Cosine  Gamma0 =  " + *value_text(run().out[18], "<<>>  gamma 0 : "));
  EXPECT_EQ(tail[7], " Director Cosine  GammaH =  " + *value_text(run().out[19], "<<>>  gamma H : "));
  EXPECT_EQ(tail[8], " ");
  EXPECT_EQ(tail[9], " The angle values are referred to the crystal srf");
  EXPECT_EQ(tail[12], "  ");
  EXPECT_EQ(tail[13], " ");
  EXPECT_EQ(tail[14], " radius of curvature [m]:  12.979999542236328");
  // From here to entry 17 only the presence of the label is checked; the values are worked out in
  // ModelQuantitiesFollowFromTheReportedStructureFactors.
  EXPECT_TRUE(value_text(tail[15], "min. radius of curvature [m]: ")) << tail[15];
  EXPECT_TRUE(value_text(tail[16], "beta [deformation parameter]: ")) << tail[16];
  EXPECT_TRUE(value_text(tail[17], "fraction of new wavefields: ")) << tail[17];
  EXPECT_EQ(tail[18], "  ");
}

TEST_F(NormalRun, GeometryFollowsFromWavelengthAndLatticeSpacing) {
  const double tetab = labelled(run().out, "<<>>  bragg angle: ");
  const double gamma0 = labelled(run().out, "<<>>  gamma 0 : ");
  const double gammah = labelled(run().out, "<<>>  gamma H : ");
  // Asymmetry measured from 90 degrees: 63.78 - 90 = -26.22 degrees, hence negative for the
  // default crystal.
  const double alpha_t = alpha - pi / 2;
  // Bragg's law, asin(lambda / 2d). Dividing by 1e8 turns angstrom into cm to match d_spacing_cm:
  // 0.3738e-8 / 6.2712e-8 is about 0.0596, an angle near 3.42 degrees.
  EXPECT_TRUE(near_rel(tetab, std::asin(lambda_angstrom() / 2e8 / d_spacing_cm), 1e-14));
  EXPECT_TRUE(near_rel(gamma0, std::cos(tetab - alpha_t), 1e-14));
  EXPECT_TRUE(near_rel(gammah, std::cos(tetab + alpha_t), 1e-14));
  // A tighter bound than the others, because B is a single division of two values read back from
  // the same output.
  EXPECT_TRUE(near_rel(labelled(run().out, "<<>>  B : "), gamma0 / gammah, 1e-15));
  EXPECT_TRUE(near_rel(labelled(run().inf, "+++ incidence angle (deg) = "), (tetab + alpha) * 180 / pi, 1e-14));
  EXPECT_TRUE(near_rel(labelled(run().inf, "+++ exit angle (deg) = "), (pi - tetab + alpha) * 180 / pi, 1e-14));
}

// The model quantities worked out again from the printed structure factors,
// with std::complex.
TEST_F(NormalRun, ModelQuantitiesFollowFromTheReportedStructureFactors) {
  using C = std::complex<double>;
  const auto rep = report();
  const double tetab = labelled(run().out, "<<>>  bragg angle: ");
  const double gamma0 = labelled(run().out, "<<>>  gamma 0 : ");
  const double gammah = labelled(run().out, "<<>>  gamma H : ");
  const auto fh = labelled_complex(rep, "Structure factor FH = ");
  const auto fhbar = labelled_complex(rep, "Structure factor FH_BAR = ");
  const auto psih = labelled_complex(rep, "Psi_H  = ");
  const auto psihbar = labelled_complex(rep, "Psi_HBar  = ");
  const double rn = labelled(rep, "e^2/(mc^2)/V = ");
  const double alpha_t = alpha - pi / 2;

  const double lambda = lambda_angstrom() * 1e-10;
  // The second constant divided by rn gives the cell volume in cubic cm, and 1e-6 turns it into
  // cubic metres. The two radius constants differ by about 8e-7 relative, so merging them into one
  // would break the 1e-12 comparisons below.
  const double chiscale = 2.817940289458e-15 / (pi * (2.81793807e-13 / rn * 1e-6));
  const double abs_chih = chiscale * std::abs(std::sqrt(C(fh[0], fh[1]) * C(fhbar[0], fhbar[1]))) * lambda * lambda;
  const double betac = pi / (2 * (lambda * gamma0 / abs_chih));
  // Carries the sign of alpha_t and goes to zero with it, which is why a symmetric crystal has no
  // deformation.
  const double e = 2 * std::sin(alpha_t) * std::tan(tetab) / (abs_chih * radius);
  // The bracket is about (0.61 + 0.99) * 0.612 + 1 = 1.98 for the default geometry, so beta takes
  // the sign of e.
  const double beta = ((std::cos(2 * alpha_t) + std::cos(2 * tetab)) * (poisson + 1) / 2 + 1) * e;
  // Falls towards zero as beta does, since the exponent then grows without bound.
  const double fract = std::exp(-2 * pi * betac / std::fabs(beta));
  const C sqpsi = std::sqrt(C(psih[0], psih[1]) * C(psihbar[0], psihbar[1]));
  // The square root is complex, so the real part is taken only after the division.
  const double extlen = std::real(std::sqrt(std::fabs(gammah) * gamma0) * lambda / (sqpsi * pi));
  const double rmin = 2 * std::sin(tetab) * extlen / std::abs(C(psih[0], psih[1]));

  EXPECT_TRUE(near_rel(labelled(run().inf, "min. radius of curvature [m]: "), rmin, 1e-12));
  EXPECT_TRUE(near_rel(labelled(run().inf, "beta [deformation parameter]: "), beta, 1e-12));
  // Looser than the two above: the exponential multiplies a relative error in its exponent by the
  // size of that exponent.
  EXPECT_TRUE(near_rel(labelled(run().inf, "fraction of new wavefields: "), fract, 1e-10));
  EXPECT_LT(beta, 0.0) << "ALPHA_T < 0 bends the default crystal with a negative beta";
  EXPECT_LT(rmin, radius) << "so the default run carries no warning";
}

TEST_F(NormalRun, CurveFileHasHeaderAndOneRowPerPoint) {
  const auto& dat = run().dat;
  ASSERT_EQ(dat.size(), 6u + 401u);
  EXPECT_EQ(slice(dat, 0, 6), curve_header("#UT0   Bent Si(111)"));
  const auto rows = rows_of(dat);
  ASSERT_EQ(rows.size(), 401u);
  const double B = labelled(run().out, "<<>>  B : ");
  const double tetab = labelled(run().out, "<<>>  bragg angle: ");
  const auto rep = report();
  const auto fh = labelled_complex(rep, "Structure factor FH = ");
  const auto fhbar = labelled_complex(rep, "Structure factor FH_BAR = ");
  const double re_f0 = labelled_complex(rep, "Structure factor F(0,0,0) = ")[0];
  const double rn = labelled(rep, "e^2/(mc^2)/V = ");
  const double lambda = lambda_angstrom() * 1e-10;
  const double chiscale = 2.817940289458e-15 / (pi * (2.81793807e-13 / rn * 1e-6));
  const double abs_chih =
      chiscale * std::abs(std::sqrt(std::complex<double>(fh[0], fh[1]) * std::complex<double>(fhbar[0], fhbar[1]))) *
      lambda * lambda;
  // Angle in radians for one unit of y. The square root needs B > 0, which holds here with B near
  // 0.94.
  const double yscale = abs_chih / (std::sin(2 * tetab) * std::sqrt(B));
  // Offset of the curve's centre due to refraction; the factor (1 - 1 / B) makes it vanish for a
  // symmetric crystal.
  const double dtheta0 = (1 - 1 / B) * -(re_f0 * chiscale * lambda * lambda) / (2 * std::sin(2 * tetab));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Each y is computed from its index and not by repeated addition, so rounding does not build
    // up along the grid.
    const double y = static_cast<double>(i) * y_step + y_min;
    // Radians to milliradians, with the sign reversed.
    const double theta = (dtheta0 + y * yscale) * -1000.0;
    EXPECT_TRUE(near_rel(r[3], y, 1e-6)) << "row " << i + 1;
    // The offset and the y term can nearly cancel, leaving theta close to zero and a purely
    // relative bound too strict. The second term keeps a margin in proportion to the y part.
    EXPECT_NEAR(r[0], theta, 1e-6 * std::fabs(theta) + 1e-12 * std::fabs(1000 * y * yscale)) << "row " << i + 1;
    // Both sides come from printed columns, each with its own rounding, hence twice the usual
    // tolerance.
    EXPECT_TRUE(near_rel(r[1], r[0] * B, 2e-6)) << "row " << i + 1;
    // Milliradians to degrees: 180 / pi / 1000 is 0.18 / pi.
    EXPECT_TRUE(near_rel(r[2], r[0] * 0.18 / pi, 2e-6)) << "row " << i + 1;
    for (std::size_t k = 4; k < 8; ++k) EXPECT_GT(r[k], 0.0) << "both branches apply for B > 0, row " << i + 1;
  }
}

}  // namespace
}  // namespace e2e
