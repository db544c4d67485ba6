/*
 * Checks the text report that a compute call of crystal_fh writes to the channel its flag names:
 * flag 12 fills channel 12, flag 4 fills channel 4, and flag 3 writes nothing. report_run loads a
 * fixture with flag -1, opens the three channels on files, makes one compute call and reads the
 * files back. The tests then address rows by position, as exact text or as numbers cut out by
 * number_in and complex_in, so a row added to the report shifts the indices used here.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "crystal_harness.h"
#include "records/channels.h"

namespace {

using namespace crystal_testing;
using testing_support::TempDir;

// Dividing this by an energy in eV gives the wavelength in cm: at 8500 eV it is 1.4586e-8 cm, or
// 1.4586 Angstroms.
constexpr double tocm = 0.00012398418757279405;
constexpr double pi = 3.141592653589793;

// Loads the fixture and makes a compute call at 8500 eV, theta = 0, with
// channels 3, 4 and 12 open on files; returns what each channel received.
struct Reports {
  Seen seen;
  Outputs o;
  std::vector<std::string> channel3, channel4, channel12;
  std::string name;  // the file name as passed
};

Reports report_run(std::int32_t flag, double rn, const std::string& file = "report.dat") {
  TempDir dir;
  Reports r;
  dir.write("report.dat", fixture(file));
  r.name = (dir / "report.dat").string();
  // The load gets its own Outputs, so the RN it hands back does not reach the compute call, which
  // starts from the rn argument.
  Outputs loaded;
  // ADD_FAILURE is used because the ASSERT macros work only in functions that return void.
  if (watch([&] { return crystal_fh(-1, padded(r.name), 0.0, 0.0, loaded); }).ended != -1) ADD_FAILURE();
  // Opened after the load, so the files hold only what the compute call writes.
  for (int unit : {3, 4, 12}) records::open_for_writing(unit, (dir / std::to_string(unit)).string());
  r.o.RN = rn;
  r.seen = watch([&] { return crystal_fh(flag, padded("ignored by a compute call"), 8500.0, 0.0, r.o); });
  // The channels are closed before the files are read back, so that no text is still held in a
  // buffer.
  for (int unit : {3, 4, 12}) records::close(unit);
  r.channel3 = testing_support::lines_of(testing_support::slurp(dir / "3"));
  r.channel4 = testing_support::lines_of(testing_support::slurp(dir / "4"));
  r.channel12 = testing_support::lines_of(testing_support::slurp(dir / "12"));
  return r;
}

// The whole text must be one number: from_chars skips no leading blanks, and leftover characters
// count as a failure. If nothing can be converted the result is 0.
double parsed(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) ADD_FAILURE() << "not a number: " << text;
  return value;
}

// The number between `before` and `after` in `line`.
double number_in(const std::string& line, const std::string& before, const std::string& after) {
  EXPECT_EQ(line.substr(0, before.size()), before);
  EXPECT_GE(line.size(), before.size() + after.size());
  EXPECT_EQ(line.substr(line.size() - after.size()), after);
  // What is left between the two fixed parts is the number: " d-spacing =  3.125  Angstroms"
  // leaves "3.125".
  return parsed(std::string_view(line).substr(before.size(), line.size() - before.size() - after.size()));
}

Complex complex_in(const std::string& line, const std::string& before) {
  // The 2 takes off both parentheses: " Psi_0  =  (0.,0.)" leaves "0.,0.", which is split at the
  // comma.
  const std::string body = line.substr(before.size() + 1, line.size() - before.size() - 2);
  EXPECT_EQ(line.substr(0, before.size() + 1), before + "(");
  EXPECT_EQ(line.back(), ')');
  const auto comma = body.find(',');
  return {parsed(std::string_view(body).substr(0, comma)), parsed(std::string_view(body).substr(comma + 1))};
}

// RN = 0 on entry makes every value of the report exact except the two lengths:
// f0 = 13, f' = -0.375, f'' = 0.375, F = (12.625, 0.375), F_H = 2F, F_HBAR = 8F,
// F(h,k,l) = sqrt(16 F^2) = 4F, F(0,0,0) = (14 - 0.375, 0.375), psi = 0.
TEST(CrystalReport, ExactRowsForOneKind) {
  const Reports r = report_run(12, 0.0);
  ASSERT_TRUE(r.seen.returned);
  EXPECT_TRUE(r.seen.console.empty());
  const std::string stars(54, '*');
  // An empty string marks a row that is checked as a number further down. Blank rows of the report
  // are two blanks, so they are still compared.
  const std::vector<std::string> want = {
      "  ",
      " " + stars,
      " Crystal data from file " + padded_text(r.name),
      "        at energy    =  8500.  eV",
      "",  // wavelength, below
      "        and at angle =  0.  degrees",
      "                     =  0.  rads",
      " " + stars,
      "  ",
      " For atom  1 :",
      "        fo + fp+ i fpp = ",
      "          13. + -0.375 + i 0.375 = ",
      "          (12.625,0.375)",
      "        Z =  14",
      "        Temperature factor =  1.",
      " Structure factor F(0,0,0) =  (13.625,0.375)",
      " Structure factor FH =  (25.25,0.75)",
      " Structure factor FH_BAR =  (101.,3.)",
      " Structure factor F(h,k,l) =  (50.5,1.5)",
      " Psi_0  =  (0.,0.)",
      " Psi_H  =  (0.,0.)",
      " Psi_HBar  =  (0.,0.)",
      " Average Temperature factor =  1.",
      " Refraction index = 1 - delta - i*beta :",
      "            delta =  0.",
      "             beta =  -0.",
      " Absorption coeff =  -0.  cm^-1",
      "  ",
      " e^2/(mc^2)/V =  1.75E+9  cm^-2",  // the file's RN, not the caller's 0
      "",                                 // d-spacing, below
      " SIN(theta)/Lambda =  0.",
      "  ",
  };
  ASSERT_EQ(r.channel12.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].empty()) {
      EXPECT_EQ(r.channel12[i], want[i]) << "row " << i + 1;
    }
  }
  // The caption takes 24 characters and the padded file name 80.
  EXPECT_EQ(r.channel12[2].size(), 24u + 80u);
  EXPECT_NEAR(number_in(r.channel12[4], "                     =  ", "  Angstroms"), tocm / 8500.0 * 1e8, 1e-15);
  EXPECT_NEAR(number_in(r.channel12[29], " d-spacing =  ", "  Angstroms"), 3.125, 1e-15);
  EXPECT_TRUE(r.channel3.empty());
  EXPECT_TRUE(r.channel4.empty());
}

// With the file's RN the psi rows, delta, beta and the absorption carry the
// call's values, each in its own row.
TEST(CrystalReport, OpticalRowsShowTheCallsValues) {
  const Reports r = report_run(4, -1.0);
  ASSERT_EQ(r.channel4.size(), 32u);
  const auto& rows = r.channel4;
  // Exact equality holds only if the row prints enough digits to give back the same double.
  EXPECT_EQ(complex_in(rows[19], " Psi_0  =  "), r.o.PSI_0);
  EXPECT_EQ(complex_in(rows[20], " Psi_H  =  "), r.o.PSI_H);
  EXPECT_EQ(complex_in(rows[21], " Psi_HBar  =  "), r.o.PSI_HBAR);
  const double lambda = tocm / 8500.0;
  // Here K is about 1.185e-7, so delta is about 8.074e-7 and beta about 2.222e-8.
  const double K = lambda * lambda * 1.75e9 / pi;
  // delta and beta are halves of psi_0 = K (13.625, 0.375); delta keeps only
  // the digits that survive in 1 - delta.
  EXPECT_NEAR(number_in(rows[24], "            delta =  ", ""), K * 13.625 / 2, 2e-16);
  EXPECT_NEAR(number_in(rows[25], "             beta =  ", ""), K * 0.375 / 2, 1e-13 * K);
  // The absorption is 4 pi beta / lambda, about 19.14 per cm here.
  EXPECT_NEAR(number_in(rows[26], " Absorption coeff =  ", "  cm^-1"), 4 * pi * (K * 0.375 / 2) / lambda,
              1e-13 * 4 * pi * K / lambda);
  EXPECT_TRUE(r.channel3.empty());
  EXPECT_TRUE(r.channel12.empty());
}

TEST(CrystalReport, NoAtomKindsGoesFromHeadToResults) {
  const Reports r = report_run(12, -1.0, "no_kinds.dat");
  // The head has 9 rows and the results 17; each atom kind adds 6 between them, which gives the 32
  // rows of the one-kind report. The result rows therefore sit 6 places earlier here.
  ASSERT_EQ(r.channel12.size(), 9u + 17u);
  EXPECT_EQ(r.channel12[8], "  ");
  EXPECT_EQ(r.channel12[9], " Structure factor F(0,0,0) =  (0.,0.)");
  EXPECT_EQ(r.channel12[12], " Structure factor F(h,k,l) =  (0.,0.)");
  EXPECT_EQ(r.channel12[16], " Average Temperature factor =  1.");
}

TEST(CrystalReport, FlagBelowFourWritesNoReport) {
  const Reports r = report_run(3, -1.0);
  EXPECT_TRUE(r.seen.returned);
  EXPECT_TRUE(r.channel3.empty());
  EXPECT_TRUE(r.channel4.empty());
  EXPECT_TRUE(r.channel12.empty());
  // The structure factor, 2F as in the exact report, is still handed back when no report is
  // written.
  EXPECT_EQ(r.o.F_H, (Complex{25.25, 0.75}));
}

}  // namespace
