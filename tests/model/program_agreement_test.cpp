// The library against the program itself: for the same inputs, every field of
// the program's curve file is the library's value written by the program's
// own row writer, and the info file's free-form values (shortest digits that
// read back exactly) are the library's doubles.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run_folder.h"
#include "model/model.h"
#include "records/format_program.h"
#include "records/list_write.h"
#include "run/messages.h"

namespace {

// Each case is run once through the program in a folder of its own and once through the model
// library, and the two results are compared. A case's numbers reach the program as text that reads
// back to the same doubles, so both sides start from identical input and no comparison needs a
// tolerance. Curve rows are compared as text, while the labelled values are read back and compared
// as numbers. The exit status, the crystal and the derived quantities are asserted first, because
// the later checks read from them.
const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/";

// Digits that read back as the same double.
std::string exact(double v) {
  // The shortest form of a double takes at most 24 characters, so 32 hold it. to_chars writes no
  // terminating zero, so the string is built from the two pointers.
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

// One run's input. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores; the crystal is a file name within the fixtures folder.
struct Case {
  const char* name;
  const char* crystal;
  model::Setup setup;
  double y_min, y_max, y_step;
};

// The first case keeps the default setup. Its step is the single-precision value nearest 0.1, a
// different double from the 0.1 of the second case. The third runs downwards, with y_min above
// y_max and a negative step.
const Case cases[] = {
    {"example", "Si111.crystal", {}, -15.0, 25.0, 0.10000000149011612},
    {"germanium_p",
     "Ge220.crystal",
     {.photon_energy_eV = 50000,
      .polarization = 2,
      .radius_m = 3,
      .asymmetry_deg = 70,
      .thickness_mm = 0.5,
      .poisson_ratio = 0.27},
     -40.0,
     60.0,
     0.1},
    {"gallium_arsenide_unpolarized",
     "GaAs111.crystal",
     {.photon_energy_eV = 71234.5,
      .polarization = 3,
      .radius_m = 40,
      .asymmetry_deg = 120,
      .thickness_mm = 2,
      .poisson_ratio = 0.31},
     30.0,
     -30.0,
     -0.25},
    {"diamond_symmetric",
     "C111.crystal",
     {.photon_energy_eV = 20000,
      .polarization = 1,
      .radius_m = 1,
      .asymmetry_deg = 90,
      .thickness_mm = 1,
      .poisson_ratio = 0.1},
     -10.0,
     10.0,
     0.05},
    {"flat_and_thick",
     "Si111.crystal",
     {.photon_energy_eV = 90000,
      .polarization = 1,
      .radius_m = 0,
      .asymmetry_deg = 45,
      .thickness_mm = 0,
      .poisson_ratio = 0.22},
     -300.0,
     300.0,
     0.5},
};

std::string line_of_row(const model::Row& row) {
  // The row format is parsed on the first call and kept, so a format that fails to parse is
  // reported by that call alone.
  static const records::detail::FormatProgram program = [] {
    records::detail::FormatProgram p;
    EXPECT_TRUE(records::detail::parse_format(run::text::row_format, p));
    return p;
  }();
  const records::OutItem items[] = {row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]};
  records::detail::RecordBatch batch;
  EXPECT_TRUE(records::detail::apply_format(program, items, batch));
  return batch.text;
}

class ProgramAgreement : public ::testing::TestWithParam<Case> {};

// The grid and the curve use ASSERT, so the first differing row ends the test; the labelled values
// use EXPECT, so one mismatch does not hide the others.
TEST_P(ProgramAgreement, EveryRowAndInfoValue) {
  const Case& c = GetParam();
  e2e::InputFile input;
  input.crystal_file = c.crystal;
  input.photon_energy = exact(c.setup.photon_energy_eV);
  input.y_min = exact(c.y_min);
  input.y_max = exact(c.y_max);
  input.y_step = exact(c.y_step);
  input.polarization = std::to_string(c.setup.polarization);
  input.radius = exact(c.setup.radius_m);
  input.asymmetry_angle = exact(c.setup.asymmetry_deg);
  input.thickness = exact(c.setup.thickness_mm);
  input.poisson_ratio = exact(c.setup.poisson_ratio);
  const e2e::RunResult run = e2e::run_in_folder([&](const testing_support::TempDir& dir) {
    dir.write("bendoscope.inp", input.text());
    e2e::copy_crystal(dir, fixtures + c.crystal);
  });
  ASSERT_EQ(run.status, 0);

  const model::Result<model::Crystal> crystal = model::load_crystal(fixtures + c.crystal);
  ASSERT_TRUE(crystal) << crystal.error().message;
  const model::Result<model::Derived> derived = model::derive(*crystal, c.setup);
  ASSERT_TRUE(derived) << derived.error().message;
  const model::Derived& d = *derived;

  // The program's grid: each Y from its index, in extended precision, rounded once.
  std::vector<double> y;
  // The cast truncates, and the last + 1 can put a point past y_max: from 30 to -30 by -0.25 the
  // quotient is 240, which gives 242 points, the last at -30.25. The quotient is positive in
  // either direction because the step has the sign of the range.
  const auto points = static_cast<std::int32_t>((static_cast<long double>(c.y_max) - c.y_min) / c.y_step + 1.0L) + 1;
  for (std::int32_t i = 0; i < points; ++i)
    y.push_back(static_cast<double>(static_cast<long double>(static_cast<double>(i)) * c.y_step + c.y_min));
  // Six lines stand ahead of the rows, hence i + 6 below. Checking the count first keeps that
  // index within the file.
  ASSERT_EQ(run.dat.size(), y.size() + 6);
  const model::PenningPolderCurve curve = model::curve_at(d, y);
  for (std::size_t i = 0; i < y.size(); ++i) {
    // The order is that of the file's columns, with Y fourth.
    const model::Row row = {curve.theta_inc_mrad[i],
                            curve.theta_ref_mrad[i],
                            curve.theta_inc_deg[i],
                            curve.y[i],
                            curve.c4[i],
                            curve.c3[i],
                            curve.c2[i],
                            curve.reflectivity[i]};
    ASSERT_EQ(line_of_row(row), run.dat[i + 6]) << "row " << i + 1;
    // A point computed alone must equal the same point computed within the whole curve, to the
    // last bit.
    ASSERT_EQ(row, model::curve_row(d, y[i])) << "row " << i + 1;
  }

  const model::Geometry& g = d.geometry;
  const model::PenningPolderQuantities& m = d.penning_polder;
  const std::vector<std::string>& inf = run.inf;
  EXPECT_EQ(e2e::labelled(inf, run::text::wavelength_label), g.LAMBDA_A);
  EXPECT_EQ(e2e::labelled(inf, run::text::asymmetry_rad_label), d.asymmetry_displayed_rad);
  // This value is looked up in the program's output, not in the info file as its neighbours are.
  EXPECT_EQ(e2e::labelled(run.out, run::text::bragg_angle_label), g.TETAB);
  EXPECT_EQ(e2e::labelled(inf, run::text::b_label), g.B);
  EXPECT_EQ(e2e::labelled(inf, run::text::gamma0_label), g.GAMMA0);
  EXPECT_EQ(e2e::labelled(inf, run::text::gammah_label), g.GAMMAH);
  EXPECT_EQ(e2e::labelled(inf, run::text::incidence_label), d.surface.incidence);
  EXPECT_EQ(e2e::labelled(inf, run::text::exit_label), d.surface.exit);
  EXPECT_EQ(e2e::labelled(inf, run::text::radius_label), d.radius_m);
  EXPECT_EQ(e2e::labelled(inf, run::text::rmin_label), m.RMIN);
  EXPECT_EQ(e2e::labelled(inf, run::text::beta_label), m.BETA);
  EXPECT_EQ(e2e::labelled(inf, run::text::fract_label), m.FRACT);
  const model::CrystalValues& v = d.crystal;
  const std::pair<const char*, model::Complex> complexes[] = {{"Structure factor F(0,0,0) = ", v.F_0},
                                                              {"Structure factor FH = ", v.F_H},
                                                              {"Structure factor FH_BAR = ", v.F_HBAR},
                                                              {"Structure factor F(h,k,l) = ", v.STRUCT},
                                                              {"Psi_0  = ", v.PSI_0},
                                                              {"Psi_H  = ", v.PSI_H},
                                                              {"Psi_HBar  = ", v.PSI_HBAR}};
  for (const auto& [label, value] : complexes) {
    const std::array<double, 2> printed = e2e::labelled_complex(inf, label);
    EXPECT_EQ(printed[0], value.re) << label;
    EXPECT_EQ(printed[1], value.im) << label;
  }
  EXPECT_EQ(e2e::labelled(inf, "Average Temperature factor = "), v.T);
  EXPECT_EQ(e2e::labelled(inf, "           delta = "), v.DELTA_REF);
  // The printed beta is the imaginary part of REFRAC with its sign turned.
  EXPECT_EQ(e2e::labelled(inf, "            beta = "), -v.REFRAC.im);
  EXPECT_EQ(e2e::labelled(inf, "Absorption coeff = "), v.ABSORP);
  EXPECT_EQ(e2e::labelled(inf, "SIN(theta)/Lambda = "), v.ratio);
  EXPECT_EQ(e2e::labelled(inf, "e^2/(mc^2)/V = "), v.RN);
  // Checked both ways: the warning must be there when the flag is set and absent when it is not.
  // An index short of the output's size means the line was found.
  EXPECT_EQ(d.radius_below_rmin, e2e::find_line(run.out, " **** WARNING ****") < run.out.size());
}

INSTANTIATE_TEST_SUITE_P(Model, ProgramAgreement, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
