// Setups the program would abort: the library returns the same texts, in the
// program's order of checks, and keeps going.
#include "model/derived.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "e2e/run_folder.h"
#include "model/crystal.h"
#include "requests/scan.h"
#include "support/child_process.h"

namespace {

const std::string crystal_path = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/e2e/fixtures/silicon_111.crystal";

const model::Crystal& silicon() {
  static const model::Crystal crystal = model::load_crystal(crystal_path).value();
  return crystal;
}

struct RefusedCase {
  const char* what;
  model::Setup setup;
  const char* inp_energy;
  const char* inp_polarization;
  const char* inp_asymmetry;
};

const RefusedCase refused_cases[] = {
    {"energy below the grid", {.photon_energy_eV = 15000}, "15000", "1", ","},
    {"reflection geometry", {.asymmetry_deg = 0}, "33169.0", "1", "0"},
    {"both cosines negative", {.asymmetry_deg = -60}, "33169.0", "1", "-60"},
    {"both cosines negative, other side", {.asymmetry_deg = 240}, "33169.0", "1", "240"},
    {"polarization code", {.polarization = 4}, "33169.0", "4", ","},
    {"geometry is checked before polarization", {.polarization = 0, .asymmetry_deg = 0}, "33169.0", "0", "0"},
};

// The program's abort: the lines it writes on the console from the first one
// that is not its progress, as the library would give them.
std::string program_abort(const RefusedCase& c) {
  e2e::InputFile input;
  input.photon_energy = c.inp_energy;
  input.polarization = c.inp_polarization;
  input.asymmetry_angle = c.inp_asymmetry;
  const e2e::RunResult run = e2e::run_with(input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.dat.back(), run.out.back());
  std::string text;
  // Between the geometry lines (or the reading notice) and the end.
  std::size_t from = run.out.size();
  while (from > 0 && run.out[from - 1].rfind(" <<>>", 0) != 0 && run.out[from - 1] != " Done.") --from;
  for (std::size_t i = from; i < run.out.size(); ++i) {
    std::string line = run.out[i];
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// For an energy outside the file, the library's one line, in place of the reader's block and
// the program's abort line.
const std::string outside_line = "15000 eV is outside this crystal file's 20000\u201360000 eV";

// The program's text, and for the geometry the range of asymmetry angles that would do.
TEST(Derive, RefusedSetupsCarryTheProgramsText) {
  for (const RefusedCase& c : refused_cases) {
    SCOPED_TRACE(c.what);
    const model::Result<model::Derived> d = model::derive(silicon(), c.setup);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, model::Error::Kind::setup);
    const std::string program = program_abort(c);
    if (c.setup.photon_energy_eV == 15000) {
      EXPECT_EQ(d.error().message, outside_line);
      EXPECT_TRUE(program.ends_with("PHOTON ENERGY OUT OF CRYSTAL DATA RANGE")) << program;
    } else if (program.ends_with("CHOSEN GEOMETRY")) {
      EXPECT_EQ(d.error().message,
                program + " (asymmetry_deg = " + std::string(c.inp_asymmetry) +
                    ": the Laue case needs θB < α < 180° − θB and the Bragg case 180° − θB < α < 180° + "
                    "θB, 3.42° < α < 176.58° or 176.58° < α < 183.42° here)");
    } else {
      EXPECT_EQ(d.error().message, program);
    }
  }
}

// The Bragg cases the Takagi–Taupin theory solves, on either side of the symmetric one: the
// library takes them and names their geometry; the program still aborts on them (its run does
// not go through derive()).
TEST(Derive, BraggCasesAreTakenAndNamedWhileTheProgramStillAborts) {
  const struct {
    const char* inp_asymmetry;
    double asymmetry_deg;
    takagi_taupin::Geometry geometry;
  } cases[] = {{"90", 90, takagi_taupin::Geometry::laue},
               {"176.6", 176.6, takagi_taupin::Geometry::bragg},
               {"180", 180, takagi_taupin::Geometry::bragg},
               {"183.4", 183.4, takagi_taupin::Geometry::bragg}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inp_asymmetry);
    const model::Result<model::Derived> d = model::derive(silicon(), {.asymmetry_deg = c.asymmetry_deg});
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->case_geometry, c.geometry);
    if (c.geometry == takagi_taupin::Geometry::bragg) {
      EXPECT_LT(d->geometry.GAMMAH, 0.0);
      EXPECT_GT(d->geometry.GAMMA0, 0.0);
      EXPECT_TRUE(program_abort({c.inp_asymmetry, {}, "33169.0", "1", c.inp_asymmetry}).ends_with("CHOSEN GEOMETRY"));
    }
  }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Values the program would carry into a curve of zeros (or of NaN): the library
// refuses them with the field, the value and its range, before either theory
// computes anything.
TEST(Derive, ValuesOutOfRangeAreRefused) {
  const std::string energy = ": must be a finite energy above 0 eV";
  const std::string radius = ": must be a finite radius in m (0 for a flat crystal)";
  const std::string asymmetry = ": must be a finite angle in degrees";
  const std::string thickness = ": must be a finite thickness of at least 0 mm (0 stands for 1000 mm)";
  const std::string poisson = ": must lie in (-1, 0.5]";
  struct Case {
    model::Setup setup;
    std::string message;
  };
  const Case cases[] = {
      {{.photon_energy_eV = nan}, "photon_energy_eV = nan" + energy},
      {{.photon_energy_eV = inf}, "photon_energy_eV = inf" + energy},
      {{.photon_energy_eV = -33169}, "photon_energy_eV = -33169" + energy},
      {{.radius_m = nan}, "radius_m = nan" + radius},
      {{.radius_m = -inf}, "radius_m = -inf" + radius},
      {{.asymmetry_deg = nan}, "asymmetry_deg = nan" + asymmetry},
      {{.asymmetry_deg = inf}, "asymmetry_deg = inf" + asymmetry},
      {{.thickness_mm = nan}, "thickness_mm = nan" + thickness},
      {{.thickness_mm = inf}, "thickness_mm = inf" + thickness},
      {{.thickness_mm = -1}, "thickness_mm = -1" + thickness},
      {{.poisson_ratio = nan}, "poisson_ratio = nan" + poisson},
      {{.poisson_ratio = -inf}, "poisson_ratio = -inf" + poisson},
      {{.poisson_ratio = -1}, "poisson_ratio = -1" + poisson},
      {{.poisson_ratio = 5}, "poisson_ratio = 5" + poisson},
      {{.poisson_ratio = -2}, "poisson_ratio = -2" + poisson},
      {{.poisson_ratio = 0.5000000000000001}, "poisson_ratio = 0.5000000000000001" + poisson},
      // The first field out of range is named.
      {{.radius_m = nan, .poisson_ratio = nan}, "radius_m = nan" + radius},
  };
  std::vector<model::Setup> setups;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto d = model::derive(silicon(), c.setup);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, model::Error::Kind::setup);
    EXPECT_EQ(d.error().message, c.message);
    setups.push_back(c.setup);
  }
  // A scan in both theories gives the same refusals, and no summary.
  const auto rows =
      model::scan(silicon(), setups, {.solve = {.theory = model::Theory::both, .points = 11, .threads = 1}});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i].ok);
    EXPECT_FALSE(rows[i].derived_ok);
    EXPECT_EQ(rows[i].error.message, cases[i].message);
  }
  // The edges that stay: 0 for flat, 0 for 1000 mm, a Poisson ratio of 0.5,
  // a negative radius (bent the other way).
  for (const model::Setup& kept :
       {model::Setup{.radius_m = 0}, model::Setup{.thickness_mm = 0}, model::Setup{.poisson_ratio = 0.5},
        model::Setup{.poisson_ratio = -0.999}, model::Setup{.radius_m = -12.98}})
    EXPECT_TRUE(model::derive(silicon(), kept));
}

// Inside the file's energy range but below the reflection's cutoff, the
// wavelength exceeds 2d: there is no Bragg angle and no curve.
TEST(Derive, EnergyBelowTheCutoffIsRefused) {
  const std::string text =
      testing_support::slurp(std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/structure/fixtures/one_kind.dat");
  std::string tight = text;
  tight.replace(tight.find("3.125e-8"), 8, "0.5e-8");  // 2d = 1 Å: cutoff hc / 1 Å
  const auto crystal = model::crystal_from_text(tight, "tight.dat");
  ASSERT_TRUE(crystal);
  const auto below = model::derive(*crystal, {.photon_energy_eV = 9000, .asymmetry_deg = 90});
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().kind, model::Error::Kind::setup);
  EXPECT_EQ(below.error().message,
            "photon_energy_eV = 9000: below this reflection's cutoff of 12398.5 eV (the wavelength exceeds twice the "
            "d-spacing: no Bragg angle)");
  const auto original = model::crystal_from_text(text, "one_kind.dat");
  EXPECT_TRUE(model::derive(*original, {.photon_energy_eV = 9000, .asymmetry_deg = 90}));
}

TEST(Derive, ReplacedValuesAndWarnings) {
  const auto flat = model::derive(silicon(), {.radius_m = 0, .thickness_mm = 0});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->radius_m, 1.0e6);
  EXPECT_EQ(flat->thickness_m, 1.0);
  EXPECT_FALSE(flat->radius_below_rmin);
  EXPECT_TRUE(flat->warnings.empty());

  const auto tight = model::derive(silicon(), {.radius_m = 0.01});
  ASSERT_TRUE(tight);
  EXPECT_TRUE(tight->radius_below_rmin);
  EXPECT_EQ(tight->warnings,
            std::vector<std::string>{"> radius of curvature smaller than minimum allowed by the theory <"});
}

}  // namespace
