// Run parameters that change the results' shape: zero radius and thickness,
// the curvature warning, and the symmetric transmission case.
#include <charconv>
#include <cmath>
#include <numbers>
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

// Changes a few records of the default input per test and checks what the reports and the curve
// then hold, against literal lines, a second run or a closed formula. The curvature test needs two
// runs in order: the first yields the minimum radius, which is then fed back as input text.
// Info-file indices written as 14 + n count n lines into the input section that follows the 14
// banner lines.
constexpr double pi = std::numbers::pi;

// Gives the fewest digits that read back as the same double, so a value can go through the input
// file unchanged. A whole number comes out without the trailing point that the reports print, so
// only fractional values match a report line.
std::string shortest(double value) {
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end);
}

TEST(ZeroValues, RadiusAndThicknessStandForOneMillionMetresAndOneMetre) {
  InputFile input;
  input.radius = "0";
  input.thickness = "0";
  const RunResult zero = run_with(input);
  const RunResult defaults = run_with(InputFile{});
  EXPECT_EQ(zero.status, 0);
  EXPECT_EQ(zero.inf[14 + 8], " crystal curvarure radius [m]:  1000000.");
  EXPECT_EQ(zero.inf[14 + 10], " crystal thickness [mm]:  1000.");
  // find_line gives the size of the list when nothing matches. The closing report must show the
  // replaced radius too, not just the input section.
  EXPECT_NE(find_line(zero.inf, " radius of curvature [m]:  1000000."), zero.inf.size());
  // beta goes as 1 / radius.
  EXPECT_TRUE(near_rel(labelled(zero.inf, "beta [deformation parameter]: "),
                       labelled(defaults.inf, "beta [deformation parameter]: ") * 12.979999542236328 / 1.0e6, 1e-12));
}

// Records 1 and 2 are cut to 80 and 160 characters; the title loses its trailing blanks only.
TEST(TextRecords, CrystalFileNameAndTitleAreCutToTheirLengths) {
  struct Case {
    std::string title;
    std::string header_line;
  };
  // In order: a blank title leaves the bare prefix, leading blanks stay, a tab is not trimmed as a
  // blank, and 170 characters shrink to 160.
  const Case cases[] = {
      {"      ", "#UT0 "},
      {"   x", "#UT0    x"},
      {"x\t  ", "#UT0 x\t"},
      {std::string(170, 'y'), "#UT0 " + std::string(160, 'y')},
  };
  const std::string name(80, 'c');  // the first 80 characters of record 1
  for (const Case& c : cases) {
    InputFile input;
    // The record is 88 characters long, but the folder holds the crystal file only under its first
    // 80, so the run succeeds only if the name is cut there.
    input.crystal_file = name + ".crystal";
    input.title = c.title;
    const RunResult r = run_in_folder([&](const TempDir& dir) {
      dir.write("bendoscope.inp", input.text());
      fs::copy_file(fixtures / small_crystal, dir / name);
    });
    EXPECT_EQ(r.status, 0) << c.title;
    ASSERT_GT(r.dat.size(), 3u);
    EXPECT_EQ(r.dat[3], c.header_line);
    EXPECT_EQ(r.inf[15], " crystal input file: " + name);
  }
}

struct WarningCase {
  const char* name;
  // A function and not a fixed text, because the minimum radius is known only after a first run.
  std::string (*radius)(double rmin);
  bool warns;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

// nextafter gives the closest double below the minimum, so the last two cases pin the comparison
// as strict: equal does not warn.
const WarningCase warning_cases[] = {
    {"RadiusFarBelow", [](double) { return std::string("0.5"); }, true},
    {"RadiusJustBelow", [](double rmin) { return shortest(std::nextafter(rmin, 0.0)); }, true},
    {"RadiusEqual", [](double rmin) { return shortest(rmin); }, false},
};

class CurvatureWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(CurvatureWarning, OnConsoleAndInfoFileOnlyWhenRadiusBelowMinimum) {
  // The minimum radius does not depend on the radius put in, so the value from a default run also
  // holds for the changed run below.
  const double rmin = labelled(run_with(InputFile{}).inf, "min. radius of curvature [m]: ");
  ASSERT_TRUE(std::isfinite(rmin));
  InputFile input;
  input.radius = GetParam().radius(rmin);
  const RunResult r = run_with(input);
  EXPECT_EQ(r.status, 0);
  const std::string radius_line = " radius of curvature [m]:  " + input.radius;
  const std::string rmin_line = " min. radius of curvature [m]:  " + shortest(rmin);
  EXPECT_EQ(r.inf[14 + 8], " crystal curvarure radius [m]:  " + input.radius);
  const std::vector<std::string> warning = {"  ", " **** WARNING ****",
                                            " > radius of curvature smaller than minimum allowed by the theory <",
                                            " **** WARNING ****", "  "};
  const std::size_t at = find_line(r.inf, rmin_line);
  // Needed before the accesses at at - 1 and beyond, which would leave the list if the line were
  // absent.
  ASSERT_LT(at, r.inf.size());
  EXPECT_EQ(r.inf[at - 1], radius_line);
  // The warning adds 7 console lines to the usual 22: the two radius lines and the five of the
  // warning block.
  ASSERT_EQ(r.out.size(), GetParam().warns ? 29u : 22u);
  if (GetParam().warns) {
    EXPECT_EQ(slice(r.inf, at + 1, 5), warning);
    EXPECT_TRUE(r.inf[at + 6].rfind(" beta [deformation parameter]: ", 0) == 0) << r.inf[at + 6];
    std::vector<std::string> console = {radius_line, rmin_line};
    console.insert(console.end(), warning.begin(), warning.end());
    // The block stands after the four geometry lines and before the final message.
    EXPECT_EQ(slice(r.out, 21, 7), console);
  } else {
    EXPECT_TRUE(r.inf[at + 1].rfind(" beta [deformation parameter]: ", 0) == 0) << r.inf[at + 1];
  }
  EXPECT_EQ(r.out.back(), " Files bendoscope.dat and bendoscope.inf written to disk.");
}

INSTANTIATE_TEST_SUITE_P(Run, CurvatureWarning, ::testing::ValuesIn(warning_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// At 90 degrees the crystal is symmetric: B = 1, no bending, no new wavefields,
// and the reflectivity is XM_IN^2 WM_IN^2 exp(-thickness MU / GAMMA0).
struct SymmetricCase {
  const char* name;
  const char* thickness_record;
  // In metres, whereas the input record is in millimetres.
  double thickness_m;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SymmetricCase& c, std::ostream* os) { *os << c.name; }

const SymmetricCase symmetric_cases[] = {
    {"DefaultThickness", ",", 0.699999988079071 / 1000},
    {"ZeroThicknessIsOneMetre", "0", 1.0},
};

class Symmetric : public ::testing::TestWithParam<SymmetricCase> {};

TEST_P(Symmetric, ReflectivityIsTheUnbentTransmission) {
  InputFile input;
  input.asymmetry_angle = "90";
  input.thickness = GetParam().thickness_record;
  const RunResult r = run_with(input);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out[20], " <<>>  B :  1.");
  // The labels differ, so the text is compared from the colon on.
  EXPECT_EQ(r.out[18].substr(r.out[18].find(':')), r.out[19].substr(r.out[19].find(':'))) << "GAMMA0 = GAMMAH";
  EXPECT_NE(find_line(r.inf, " beta [deformation parameter]:  0."), r.inf.size());
  EXPECT_NE(find_line(r.inf, " fraction of new wavefields:  0."), r.inf.size());

  const double gamma0 = labelled(r.out, "<<>>  gamma 0 : ");
  const double lambda_a = labelled(r.inf, "Wavelength [A]:      ");
  const double beta_ref = labelled(r.inf, "            beta = ");     // of the refraction index
  // The absorption coefficient 4 pi beta / lambda. The factor 1e-8 turns angstrom into cm, and 100
  // turns 1/cm into 1/m.
  const double mu = 2 * pi * 2 * beta_ref / (lambda_a * 1e-8) * 100;  // 1/m
  // Dividing by gamma0 gives the longer slanted path through the crystal.
  const double absorption = std::exp(-GetParam().thickness_m * mu / gamma0);

  const auto rows = rows_of(r.dat);
  ASSERT_EQ(rows.size(), 401u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double y = static_cast<double>(i) * 0.10000000149011612 - 15.0;
    // Near the centre, row 151, y is almost 0: x is -1, w is 1/2, and x * x * w * w is 1/4, so the
    // reflectivity is a quarter of the absorption factor.
    const double x = y - std::sqrt(y * y + 1);
    const double w = 1 / (x * x + 1);
    EXPECT_TRUE(near_rel(rows[i][7], x * x * w * w * absorption, 1e-6)) << "row " << i + 1;
    EXPECT_EQ(rows[i][6], 0.0) << "c2, row " << i + 1;
    EXPECT_EQ(rows[i][5], 0.0) << "c3, row " << i + 1;
    // Exact equality is fair here because the reflected angle is the incident one times B, and B
    // is exactly 1.
    EXPECT_EQ(rows[i][1], rows[i][0]) << "theta_ref = theta_inc, row " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Run, Symmetric, ::testing::ValuesIn(symmetric_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace e2e
