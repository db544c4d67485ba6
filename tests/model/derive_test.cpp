// Setups the program would abort: the library returns the same texts, in the
// program's order of checks, and keeps going.
#include "model/derived.h"

#include <gtest/gtest.h>

#include <string>

#include "e2e/run_folder.h"
#include "model/crystal.h"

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

TEST(Derive, RefusedSetupsCarryTheProgramsText) {
  for (const RefusedCase& c : refused_cases) {
    SCOPED_TRACE(c.what);
    const model::Result<model::Derived> d = model::derive(silicon(), c.setup);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, model::Error::Kind::setup);
    EXPECT_EQ(d.error().message, program_abort(c));
  }
  const auto low = model::derive(silicon(), {.photon_energy_eV = 15000});
  EXPECT_EQ(low.error().message,
            "Error:\nModule     : CRYSTAL_FH\nMessage    : Incoming photon energy is out of range:  15000.\n"
            "Error flag :  -1\nbendoscope ABORTED: PHOTON ENERGY OUT OF CRYSTAL DATA RANGE");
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
  EXPECT_EQ(tight->warnings, std::vector<std::string>{"> radius of curvature smaller than minimum allowed by the theory <"});
}

}  // namespace
