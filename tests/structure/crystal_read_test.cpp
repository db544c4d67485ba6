/*
 * Checks what crystal_fh does with a crystal data file when called with flag -1: the values it
 * hands back, its console text and how the run ends. Cases mostly start from a fixture with one
 * spot changed, written to a fresh folder and read under watch, which captures the console and
 * turns an ended run into a status. Files cut short are read in a forked child instead, because
 * that report goes to standard error. The last test also calls with flag 0, which computes from
 * what the preceding read stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crystal_harness.h"

namespace {

using namespace crystal_testing;
using testing_support::TempDir;

// Compared whole with the captured console, so spelling, spaces and line breaks must match the
// program's output exactly.
const std::vector<std::string> newer_version_warning = {
    " Warning: ", " Module     : CRYSTAL_FH", " Message    : Data files do not corrspond to  current version."};

// Adds the blank that starts a console line; callers pass the text from "Message" on.
std::vector<std::string> error_lines(const std::string& message) {
  return {" Error: ", " Module     : CRYSTAL_FH", " " + message};
}

TEST(CrystalRead, HandsBackRnAndDSpacingAndTouchesNothingElse) {
  struct Case {
    const char* fixture;
    double rn, d_spacing;
  };
  const Case cases[] = {{"one_kind.dat", 1.75e9, 3.125e-8}, {"two_kinds.dat", 1.25e9, 1.5e-8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    Outputs o;
    const Seen seen = read_text(dir, fixture(c.fixture), o);
    EXPECT_EQ(seen.ended, -1);
    EXPECT_TRUE(seen.returned);
    EXPECT_TRUE(seen.console.empty());
    EXPECT_EQ(o.RN, c.rn);
    EXPECT_EQ(o.D_SPACING, c.d_spacing);
    // A fresh Outputs holds the starting values. All seven complex fields start at (7,7), so F_H
    // can stand for each of them.
    const Outputs untouched;
    for (const Complex* out : {&o.F_H, &o.F_HBAR, &o.F_0, &o.PSI_H, &o.PSI_HBAR, &o.PSI_0, &o.REFRAC})
      EXPECT_EQ(*out, untouched.F_H);
  }
}

// Each case changes one spot of the one-kind file.
TEST(CrystalRead, ChecksVersionTypeAndCounts) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    std::vector<std::string> console;
    int ended;  // -1: the read completes
  };
  // Both messages end in a blank and the cases append another before the number, so two blanks are
  // expected there.
  const std::string count_message = "Message    : Number of form factor coefficients must lie between 1 and 11: ";
  const std::string points_message = "Message    : Number of energy points must lie between 2 and 1000: ";
  // Single-precision 2.3 is about 2.29999995. Version 2.300009975 lies 1.0023e-5 above that but
  // 9.975e-6 above the double 2.3, while 2.3000099 lies 9.948e-6 above the single value; a
  // tolerance of 1e-5 therefore separates the two cases only when the single value is used.
  const Case cases[] = {
      {"newer version warns", "2.3 1", "2.4 1", newer_version_warning, -1},
      {"older version is silent", "2.3 1", "2.2 1", {}, -1},
      // Just past the single-precision 2.3 by the tolerance, not past the double one.
      {"version compared with single 2.3", "2.3 1", "2.300009975 1", newer_version_warning, -1},
      {"version within tolerance", "2.3 1", "2.3000099 1", {}, -1},
      {"other file type", "2.3 1", "2.3 2", error_lines("Message    : Data file type not yet implemented."), 0},
      {"warning comes before the type error",
       "2.3 1",
       "2.4 2",
       {newer_version_warning[0], newer_version_warning[1], newer_version_warning[2],
        " Error: ", " Module     : CRYSTAL_FH", " Message    : Data file type not yet implemented."},
       0},
      {"no coefficients", "3 7.0 6.0 2.0", "0 7.0 6.0 2.0", error_lines(count_message + " 0"), 0},
      {"twelve coefficients", "3 7.0 6.0 2.0", "12 7.0 6.0 2.0", error_lines(count_message + " 12"), 0},
      // Checked as soon as read: the coefficients after it are never taken.
      {"twelve coefficients, none given", "3 7.0 6.0 2.0", "12", error_lines(count_message + " 12"), 0},
      {"one energy point", "\n3\nenergy", "\n1\nenergy", error_lines(points_message + " 1"), 0},
      {"1001 energy points", "\n3\nenergy", "\n1001\nenergy", error_lines(points_message + " 1001"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Outputs o;
    const Seen seen = read_text(dir, replaced(fixture("one_kind.dat"), c.from, c.to), o);
    EXPECT_EQ(seen.console, c.console);
    EXPECT_EQ(seen.ended, c.ended);
    if (c.ended == -1) {
      EXPECT_EQ(o.RN, 1.75e9);
    }
  }
}

TEST(CrystalRead, FileThatCannotBeOpenedOrReadStopsNamingIt) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;  // nullptr: no file at all
    const char* text;
  };
  const Case cases[] = {
      {"missing file", "", nullptr, " CRYSTAL_FH: Error opening file: "},
      {"letters after a number", "9000.0", "9000.0eV", " CRYSTAL_FH: Error reading file: "},
      {"real where a count belongs", "\n1\natomic", "\n1.0\natomic", " CRYSTAL_FH: Error reading file: "},
      {"broken complex value", "(1.0,0.0)", "(1.0;0.0)", " CRYSTAL_FH: Error reading file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = (dir / "crystal.dat").string();
    if (c.to != nullptr) dir.write("crystal.dat", replaced(fixture("one_kind.dat"), c.from, c.to));
    Outputs o;
    // Calls through watch directly, since read_text would first create the file that the
    // missing-file case needs absent.
    const Seen seen = watch([&] { return crystal_fh(-1, padded(path), 0.0, 0.0, o); });
    const std::string line = c.text + padded_text(path);
    // The text before the name is 33 characters and the blank-padded name fills 80, which makes
    // 113; the console puts one more blank in front.
    ASSERT_EQ(line.size(), 113u);
    EXPECT_EQ(seen.console, std::vector<std::string>{" " + line});
    EXPECT_EQ(seen.ended, 0);
  }
}

TEST(CrystalRead, FileCutShortEndsWithTheInternalErrorReport) {
  // Version 2.4 makes the read write a warning before it reaches the cut.
  const std::string whole = replaced(fixture("one_kind.dat"), "2.3 1", "2.4 1");
  struct Case {
    const char* what;
    std::string::size_type length;
  };
  // Lengths to keep: 7 takes in "9000.0" and its newline, 5 keeps "3 7.0" so that a count of 3 is
  // followed by one value, and the last stops right after the version line.
  const Case cases[] = {
      {"between records", whole.find("9000.0\n") + 7},
      {"inside a request that needs more values", whole.find("3 7.0 6.0 2.0") + 5},
      {"where a caption belongs", whole.find('\n', whole.find("2.4 1")) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("crystal.dat", whole.substr(0, c.length));
    const FileName name = padded((dir / "crystal.dat").string());
    const auto child = testing_support::run_in_child([&] {
      // A hook set by watch in an earlier test would be inherited through the fork and throw here,
      // so it is replaced first.
      records::set_exit_hook(nullptr);
      Outputs o;
      crystal_fh(-1, name, 0.0, 0.0, o);
      // Tells a call that returned apart from one that ended the run with status 3.
      return 99;
    });
    EXPECT_EQ(child.status, 3);
    // The warning written before the end is not lost.
    EXPECT_EQ(testing_support::lines_of(child.out), newer_version_warning);
    const auto err = testing_support::lines_of(child.err);
    ASSERT_EQ(err.size(), 3u);
    EXPECT_EQ(err[0].rfind("At line ", 0), 0u) << err[0];
    EXPECT_EQ(err[0].find("(Unit"), std::string::npos) << err[0];
    EXPECT_EQ(err[2], "Internal Error: EOF condition not handled-- END= tag needed");
  }
}

TEST(CrystalRead, StoreLimitsOfAtomKindsEnergiesAndCoefficients) {
  TempDir dir;
  Outputs o;
  // 100 kinds and 1000 points, with 11 coefficients per kind, must all fit at once.
  const Seen full = read_text(dir, generated_crystal(100, 1000), o);
  ASSERT_EQ(full.ended, -1);
  EXPECT_TRUE(full.console.empty());
  EXPECT_EQ(o.RN, 1.0e9);
  EXPECT_EQ(o.D_SPACING, 2.0e-8);
  // At the last energy, theta = 0: f0 = c + 5, f' = 1000, f'' = j for kind j.
  ASSERT_TRUE(watch([&] { return crystal_fh(0, padded(""), 2000.0, 0.0, o); }).returned);
  // Summed over j = 1 to 100, j gives 5050 and 5 + f' gives 100 * 1005, so the real part is
  // 105550. F_0 takes Z = j in place of f0, hence 1000 per kind.
  EXPECT_EQ(o.F_H, (Complex{5050.0 + 100 * 1005.0, 5050.0}));
  EXPECT_EQ(o.F_HBAR, o.F_H);
  EXPECT_EQ(o.F_0, (Complex{5050.0 + 100 * 1000.0, 5050.0}));

  // Two points is the lowest count allowed, so the number of kinds is the one limit exceeded.
  const Seen over = read_text(dir, generated_crystal(101, 2), o);
  EXPECT_EQ(over.console, error_lines("Message    :  Maximum number of atoms allowad:  100"));
  EXPECT_EQ(over.ended, 0);
}

}  // namespace
