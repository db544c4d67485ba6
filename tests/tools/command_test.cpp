// bendoscope-crystal's command line, its faults and what it leaves on disk.
#include "command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "reflection_model.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using crystal_tool::ElementTables;

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct Ran {
  int status;
  std::string out, err;
};

Ran run(const std::string& command_line, const ElementTables& tables = crystal_tool::shipped_tables()) {
  std::ostringstream out, err;
  const int status = crystal_tool::run_command(words_of(command_line), out, err, tables);
  return {status, out.str(), err.str()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

class Command : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  std::string out(const std::string& name = "x.crystal") const { return " -o " + (dir / name).string(); }
};

TEST_F(Command, FaultsGiveOneLineNamingThemAndWriteNothing) {
  ElementTables no_silicon_f0 = crystal_tool::shipped_tables();
  no_silicon_f0.form_factors.erase(14);
  ElementTables no_silicon_b = crystal_tool::shipped_tables();
  no_silicon_b.debye_waller.erase(14);
  struct Case {
    std::string args;
    const ElementTables& tables;
    int status;
    std::string message;
  };
  const ElementTables& shipped = crystal_tool::shipped_tables();
  const Case cases[] = {
      {"Unobtainium 1 1 1", shipped, crystal_tool::status_failed, "unknown crystal \"Unobtainium\""},
      {"Si 1 1 1", no_silicon_f0, crystal_tool::status_failed, "no form-factor coefficients for Si"},
      {"Si 1 1 1", no_silicon_b, crystal_tool::status_failed, "no Debye-Waller B for Si"},
      {"Si 1 1 1 --points 1", shipped, crystal_tool::status_bad_usage, "--points must be between 2 and 1000"},
      {"Si 1 1 1 --points 1001", shipped, crystal_tool::status_bad_usage, "--points must be between 2 and 1000"},
      {"Si 1 1 1 --points 10.5", shipped, crystal_tool::status_bad_usage, "--points: not a whole number"},
      {"Si 1 1 1 --emin 30000 --emax 30000", shipped, crystal_tool::status_bad_usage, "--emax must be greater"},
      {"Si 1 1 1 --emin 40000 --emax 30000", shipped, crystal_tool::status_bad_usage, "--emax must be greater"},
      {"Si 1 1 1 --emin 0", shipped, crystal_tool::status_bad_usage, "--emin must be positive"},
      {"Si 1 1 1 --emin -100 --emax 100", shipped, crystal_tool::status_bad_usage, "--emin must be positive"},
      {"Si 1 1 1 --emax nan", shipped, crystal_tool::status_bad_usage, "--emax: not a number"},
      {"Si 1 1 1 --emin", shipped, crystal_tool::status_bad_usage, "--emin needs a value"},
      {"Si 1 1 1 --debye-waller Xx=0.4", shipped, crystal_tool::status_bad_usage, "unknown element \"Xx\""},
      {"Si 1 1 1 --debye-waller Si=-0.1", shipped, crystal_tool::status_bad_usage, "B for Si must be"},
      {"Si 1 1 1 --debye-waller Si", shipped, crystal_tool::status_bad_usage, "expects ELEMENT=B"},
      {"Si 1 1", shipped, crystal_tool::status_bad_usage, "expected CRYSTAL H K L"},
      {"Si 1 1 1.5", shipped, crystal_tool::status_bad_usage, "\"1.5\" is not a whole number"},
      {"Si 0 0 0", shipped, crystal_tool::status_bad_usage, "0 0 0"},
      {"Si 1 1 1 --colour", shipped, crystal_tool::status_bad_usage, "unknown option --colour"},
      // Too narrow to hold distinct energies: the grid would not ascend.
      {"Si 1 1 1 --emin 30000 --emax 30000.000000000004", shipped, crystal_tool::status_failed, "too narrow"},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.args + out(), c.tables);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " said: " << r.err;
    EXPECT_EQ(testing_support::lines_of(r.err).size(), 1U) << c.args << " said: " << r.err;
    EXPECT_TRUE(names_in(dir.path()).empty()) << c.args;
  }
}

TEST_F(Command, PointCountLimitsAreAccepted) {
  for (const int points : {2, 1000}) {
    const Ran r = run("Si 1 1 1 --emin 20000 --emax 60000 --points " + std::to_string(points) + out());
    ASSERT_EQ(r.status, crystal_tool::status_ok) << r.err;
    // One energy line and one f', f'' line per point after the count.
    const std::vector<std::string> lines = testing_support::lines_of(testing_support::slurp(dir / "x.crystal"));
    const auto count = std::find(lines.begin(), lines.end(), "Number of energy points");
    ASSERT_NE(count, lines.end());
    EXPECT_EQ(*(count + 1), std::to_string(points));
    EXPECT_EQ(lines.end() - (count + 3), 2 * points);
    EXPECT_EQ(*(count + 3), "20000");
    EXPECT_EQ(lines[lines.size() - 2], "60000");
  }
}

TEST_F(Command, ForbiddenReflectionWarnsAndStillWrites) {
  const Ran r = run("Si 2 2 2 --emin 20000 --emax 60000" + out());
  EXPECT_EQ(r.status, crystal_tool::status_ok);
  EXPECT_NE(r.err.find("warning: the structure factor of Si(2 2 2) vanishes"), std::string::npos) << r.err;
  EXPECT_NE(testing_support::slurp(dir / "x.crystal").find("\n(0,0)\n(0,0)\n"), std::string::npos);
  EXPECT_EQ(run("Si 1 1 1 --emin 20000 --emax 60000" + out()).err, "");
}

TEST_F(Command, EnergyBelowTheBraggLimitWarns) {
  // Si(333): 2d = 2.09 A, so lambda fits only above about 5.9 keV.
  const Ran r = run("Si 3 3 3 --emin 4000 --emax 60000" + out());
  EXPECT_EQ(r.status, crystal_tool::status_ok);
  EXPECT_NE(r.err.find("has no Bragg angle below 5931 eV"), std::string::npos) << r.err;
}

TEST_F(Command, FailedRenameLeavesNoTemporaryFile) {
  fs::create_directory(dir / "taken");
  const Ran r = run("Si 1 1 1" + out("taken"));
  EXPECT_EQ(r.status, crystal_tool::status_failed);
  EXPECT_NE(r.err.find("cannot write " + (dir / "taken").string()), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(run("Si 1 1 1" + out("missing/x.crystal")).status, crystal_tool::status_failed);
}

TEST_F(Command, SuccessReplacesTheOldFileWhole) {
  dir.write("x.crystal", "old content that is longer than nothing\n");
  ASSERT_EQ(run("Si 1 1 1 --points 2" + out()).status, crystal_tool::status_ok);
  const std::string text = testing_support::slurp(dir / "x.crystal");
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.crystal"});
  struct stat st {};
  ASSERT_EQ(stat((dir / "x.crystal").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Command, DebyeWallerOverridesTheShippedValue) {
  crystal_tool::Request request;
  request.crystal = "Si";
  request.h = request.k = request.l = 1;
  request.points = 2;
  request.debye_waller = {{14, "Si", 1.0}, {14, "Si", 0.0}, {8, "O", 0.3}};  // the last Si wins
  const auto r = crystal_tool::build_reflection(request, crystal_tool::shipped_tables());
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.value->kinds.at(0).temper, 1.0);
  ASSERT_EQ(r.value->warnings.size(), 1U);
  EXPECT_EQ(r.value->warnings[0], "--debye-waller O: Si has no O");
  // Several pairs after one option.
  EXPECT_EQ(run("GaAs 1 1 1 --points 2 --debye-waller Ga=0.5 As=0.6" + out()).status, crystal_tool::status_ok);
}

TEST(DefaultOutputName, JoinsCrystalAndIndices) {
  struct Case {
    const char* crystal;
    int h, k, l;
    const char* name;
  };
  const Case cases[] = {{"Si", 1, 1, 1, "Si111.crystal"},
                        {"Ge", 2, 2, 0, "Ge220.crystal"},
                        {"Si", 1, -1, 1, "Si1-11.crystal"},
                        {"Diamond", 4, 0, 0, "Diamond400.crystal"}};
  for (const Case& c : cases) {
    crystal_tool::Request r;
    r.crystal = c.crystal;
    r.h = c.h;
    r.k = c.k;
    r.l = c.l;
    EXPECT_EQ(crystal_tool::default_output_name(r), c.name);
  }
}

TEST(Program, HelpListAndExitStatus) {
  std::string exe = BENDOSCOPE_CRYSTAL_EXE;
  auto run_exe = [&](std::vector<std::string> args) {
    return testing_support::run_in_child([&] {
      std::vector<char*> argv{exe.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      return 127;
    });
  };
  const testing_support::ChildResult help = run_exe({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Compton"), std::string::npos);
  const testing_support::ChildResult list = run_exe({"--list"});
  EXPECT_EQ(list.status, 0);
  const std::vector<std::string> names = testing_support::lines_of(list.out);
  EXPECT_NE(std::find(names.begin(), names.end(), "Diamond"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Si"), names.end());
  const testing_support::ChildResult bad = run_exe({"Si", "1", "1"});
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.err.rfind("bendoscope-crystal: ", 0), 0U) << bad.err;
}

}  // namespace
