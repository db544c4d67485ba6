// Loading a crystal: the library's errors carry the program's texts, nothing
// ends the process, and loaded crystals are independent values.
#include "model/crystal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/derived.h"
#include "structure/crystal_harness.h"

namespace {

using namespace crystal_testing;
using testing_support::TempDir;

// The program's console lines as the library gives them back.
std::string as_message(const std::vector<std::string>& console) {
  std::string text;
  for (std::string line : console) {
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

struct BrokenCase {
  const char* what;
  const char* from;  // one spot of the one-kind file, changed
  const char* to;
  std::string message;  // the library's error, with <path> for the file name
};

const std::string error_head = "Error:\nModule     : CRYSTAL_FH\n";

const BrokenCase broken_cases[] = {
    {"malformed value", "1.75e9 3.125e-8", "1.75e9 3.125x-8", "CRYSTAL_FH: Error reading file: <path>"},
    {"malformed complex", "(1.0,0.0)\n(1.0,0.0)", "(1.0,0.0)\n(1.0;0.0)", "CRYSTAL_FH: Error reading file: <path>"},
    {"other file type", "2.3 1", "2.3 2", error_head + "Message    : Data file type not yet implemented."},
    {"too many atom kinds", "kinds\n1\n", "kinds\n101\n",
     error_head + "Message    :  Maximum number of atoms allowad:  100"},
    {"too many coefficients", "3 7.0 6.0 2.0", "12 7.0 6.0 2.0",
     error_head + "Message    : Number of form factor coefficients must lie between 1 and 11:  12"},
    {"no coefficient", "3 7.0 6.0 2.0", "0",
     error_head + "Message    : Number of form factor coefficients must lie between 1 and 11:  0"},
    {"too many energies", "points\n3\n", "points\n1001\n",
     error_head + "Message    : Number of energy points must lie between 2 and 1000:  1001"},
    {"one energy", "points\n3\n", "points\n1\n",
     error_head + "Message    : Number of energy points must lie between 2 and 1000:  1"},
};

TEST(LoadCrystal, ErrorsCarryTheProgramsText) {
  for (const BrokenCase& c : broken_cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string text = replaced(fixture("one_kind.dat"), c.from, c.to);
    dir.write("broken.dat", text);
    const std::string path = (dir / "broken.dat").string();
    std::string expected = c.message;
    if (auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, path);

    const auto loaded = model::load_crystal(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, expected);
    EXPECT_EQ(loaded.error().kind, model::Error::Kind::crystal_file);
    const auto from_text = model::crystal_from_text(text, path);
    ASSERT_FALSE(from_text);
    EXPECT_EQ(from_text.error().message, expected);

    // The program writes the same lines before it stops (its file name is padded to 80).
    Outputs o;
    const Seen seen = read_text(dir, text, o, "broken.dat");
    EXPECT_EQ(seen.ended, 0);
    std::string program = as_message(seen.console);
    if (auto at = program.find(path); at != std::string::npos) program.erase(at + path.size());
    EXPECT_EQ(program, expected);
  }
}

TEST(LoadCrystal, FileMissingOrCutShort) {
  TempDir dir;
  const std::string missing = (dir / "missing.dat").string();
  const auto none = model::load_crystal(missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "CRYSTAL_FH: Error opening file: " + missing);

  const std::string whole = fixture("one_kind.dat");
  for (const std::string& cut : {whole.substr(0, whole.find("10000.0")), whole.substr(0, 40), std::string()}) {
    const auto cut_short = model::crystal_from_text(cut, "cut.dat");
    ASSERT_FALSE(cut_short) << cut.size();
    EXPECT_EQ(cut_short.error().message,
              "CRYSTAL_FH: The file ends before its tables are complete: cut.dat\n"
              "Internal Error: EOF condition not handled-- END= tag needed");
    EXPECT_EQ(cut_short.error().kind, model::Error::Kind::crystal_file);
  }
}

// Anything but a regular file is refused before a read: a FIFO with no writer
// would block, /dev/zero would never end. A symbolic link to a file is fine.
TEST(LoadCrystal, OnlyRegularFilesOfASaneSize) {
  TempDir dir;
  dir.write("crystal.dat", fixture("one_kind.dat"));
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir / "link.dat").string();
  ASSERT_EQ(::symlink((dir / "crystal.dat").c_str(), link.c_str()), 0);

  struct Case {
    std::string path;
    std::string why;
  };
  const Case refused[] = {
      {dir.path().string(), "a folder, not a regular file"},
      {fifo, "a FIFO, not a regular file"},
      {"/dev/zero", "a character device, not a regular file"},
  };
  for (const Case& c : refused) {
    const auto loaded = model::load_crystal(c.path);
    ASSERT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.error().message, "CRYSTAL_FH: Error opening file: " + c.path + ": " + c.why);
    EXPECT_EQ(loaded.error().kind, model::Error::Kind::crystal_file);
  }
  EXPECT_TRUE(model::load_crystal(link));

  // One byte over the limit; a sparse file, so nothing is written.
  const std::string big = (dir / "big.dat").string();
  dir.write("big.dat", "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(model::max_crystal_file_bytes) + 1), 0);
  const auto too_big = model::load_crystal(big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message,
            "CRYSTAL_FH: Error opening file: " + big +
                ": 67108865 bytes, over the limit of 64 MB (67108864 bytes) for a crystal file");
}

// Values the program's reader takes but no computation can use: the library
// names the file, the value and what it may be.
TEST(LoadCrystal, ImpossibleValuesAreRefused) {
  struct Case {
    const char* from;  // one spot of the one-kind file, changed
    const char* to;
    std::string why;
    std::vector<std::string> dropped = {};  // lines taken out as well
  };
  const Case cases[] = {
      {"1.75e9 3.125e-8", "1.75e9 0.0", "d-spacing = 0: must be a finite spacing above 0 cm"},
      {"1.75e9 3.125e-8", "1.75e9 NaN", "d-spacing = nan: must be a finite spacing above 0 cm"},
      {"1.75e9 3.125e-8", "1.75e9 -3.125e-8", "d-spacing = -3.125e-08: must be a finite spacing above 0 cm"},
      {"1.75e9 3.125e-8", "0 3.125e-8", "RN = 0: must be a finite value above 0 cm^-2"},
      {"1.75e9 3.125e-8", "Inf 3.125e-8", "RN = inf: must be a finite value above 0 cm^-2"},
      // With no kind the reader asks for no per-kind line: the file loads.
      {"kinds\n1\n",
       "kinds\n-1\n",
       "number of atom kinds = -1: must lie between 0 and 100",
       {"(1.0,0.0)\n(1.0,0.0)\n", "3 7.0 6.0 2.0\n", "-0.5 0.25\n", "-0.25 0.5\n", "-1.0 1.5\n"}},
      {"-0.25 0.5", "-0.25 NaN", "f' and f'' at point 2 of the energy table of atom kind 1: must be finite"},
      {"9000.0", "7000.0", "energy at point 2 of the energy table = 7000: must be above the one before it, 8000 eV"},
      {"3 7.0 6.0 2.0", "3 7.0 Inf 2.0", "form factor coefficient 2 of atom kind 1 = inf: must be finite"},
      {"(1.0,0.0)\n(1.0,0.0)", "(1.0,0.0)\n(NaN,0.0)", "geometrical factors of atom kind 1: must be finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = replaced(fixture("one_kind.dat"), c.from, c.to);
    for (const std::string& line : c.dropped) text = replaced(text, line, "");
    const auto loaded = model::crystal_from_text(text, "hand.dat");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "CRYSTAL_FH: Error reading file: hand.dat: " + c.why);
    EXPECT_EQ(loaded.error().kind, model::Error::Kind::crystal_file);
  }
  // Every crystal file the project ships still loads.
  for (const char* shipped :
       {"tests/model/fixtures/Si111.crystal", "tests/model/fixtures/Ge220.crystal", "tests/model/fixtures/C111.crystal",
        "tests/model/fixtures/GaAs111.crystal", "tests/e2e/fixtures/silicon_111.crystal", "examples/Si111.crystal",
        "tests/structure/fixtures/two_kinds.dat", "tests/structure/fixtures/no_kinds.dat"}) {
    const auto loaded = model::load_crystal(std::string(BENDOSCOPE_SOURCE_DIR) + "/" + shipped);
    EXPECT_TRUE(loaded) << shipped << ": " << (loaded ? "" : loaded.error().message);
  }
}

TEST(LoadCrystal, NewerVersionWarnsAndLoads) {
  const auto newer = model::crystal_from_text(replaced(fixture("one_kind.dat"), "2.3 1", "2.4 1"), "newer.dat");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->warnings(),
            std::vector<std::string>{"Warning:\nModule     : CRYSTAL_FH\nMessage    : Data files do not corrspond to  "
                                     "current version."});
  const auto current = model::crystal_from_text(fixture("one_kind.dat"), "current.dat");
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->warnings().empty());
  EXPECT_EQ(current->RN(), 1.75e9);
  EXPECT_EQ(current->D_SPACING(), 3.125e-8);
  EXPECT_EQ(current->energy_min_eV(), 8000.0);
  EXPECT_EQ(current->energy_max_eV(), 10000.0);
  EXPECT_EQ(current->atom_kinds(), 1);
}

// Several crystals alive at once, each with its own tables: the program's
// store is not involved.
TEST(LoadCrystal, CrystalsAreIndependentValues) {
  const auto one = model::crystal_from_text(fixture("one_kind.dat"), "one.dat");
  const auto two = model::crystal_from_text(fixture("two_kinds.dat"), "two.dat");
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  EXPECT_EQ(one->atom_kinds(), 1);
  EXPECT_EQ(two->atom_kinds(), 2);
  EXPECT_NE(one->RN(), two->RN());
  const model::Crystal copy = *one;
  EXPECT_EQ(&copy.store(), &one->store());
  EXPECT_EQ(copy.path(), "one.dat");
}

}  // namespace
