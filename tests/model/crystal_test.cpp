// Loading a crystal: the library's errors carry the program's texts, nothing
// ends the process, and loaded crystals are independent values.
#include "model/crystal.h"

#include <gtest/gtest.h>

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
    {"too many atom kinds", "kinds\n1\n", "kinds\n101\n", error_head + "Message    :  Maximum number of atoms allowad:  100"},
    {"too many coefficients", "3 7.0 6.0 2.0", "12 7.0 6.0 2.0",
     error_head + "Message    : Number of form factor coefficients must lie between 1 and 11:  12"},
    {"no coefficient", "3 7.0 6.0 2.0", "0", error_head + "Message    : Number of form factor coefficients must lie between 1 and 11:  0"},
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
    EXPECT_EQ(cut_short.error().message, "Internal Error: EOF condition not handled-- END= tag needed");
  }
  // A directory opens but cannot be read.
  const auto directory = model::load_crystal(dir.path().string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "CRYSTAL_FH: Error reading file: " + dir.path().string());
}

TEST(LoadCrystal, NewerVersionWarnsAndLoads) {
  const auto newer = model::crystal_from_text(replaced(fixture("one_kind.dat"), "2.3 1", "2.4 1"), "newer.dat");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->warnings(), std::vector<std::string>{
                                   "Warning:\nModule     : CRYSTAL_FH\nMessage    : Data files do not corrspond to  "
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
