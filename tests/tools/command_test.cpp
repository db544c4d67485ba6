// bendoscope-crystal's command line, its faults and what it leaves on disk.
#include "command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_write.h"
#include "options.h"
#include "reflection_model.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using crystal_tool::ElementTables;

// Exercises bendoscope-crystal in two ways: run() calls the command inside the test process and
// captures its status and both streams, while run_exe() starts the real program in a child, where
// descriptors and limits can be changed before exec. The Command fixture supplies a temporary
// directory, and its tests look there afterwards for what was written, replaced or left behind.
// Command lines given to run() are split at white space alone, so an argument that contains a
// space has to go to parse_command_line as a ready-made vector.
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

// Staying in the process lets a test pass altered element tables, which the separate program could
// not be given.
Ran run(const std::string& command_line, const ElementTables& tables = crystal_tool::shipped_tables()) {
  std::ostringstream out, err;
  const int status = crystal_tool::run_command(words_of(command_line), out, err, tables);
  return {status, out.str(), err.str()};
}

// Lists one level only, hidden names included, so a leftover temporary file shows up. The order is
// unspecified; callers that expect several names sort them first.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files.
class Command : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // Begins with a space so that it can be appended to a command line. The path passes through
  // words_of() as well, so it must contain no white space.
  std::string out(const std::string& name = "x.crystal") const { return " -o " + (dir / name).string(); }
};

TEST_F(Command, FaultsGiveOneLineNamingThemAndWriteNothing) {
  ElementTables no_silicon_f0 = crystal_tool::shipped_tables();
  no_silicon_f0.form_factors.erase(14);
  ElementTables no_silicon_b = crystal_tool::shipped_tables();
  // Both entries have to go: with only the crystal's own value missing, the elemental one would be
  // used instead, as the KAP test shows for carbon.
  no_silicon_b.debye_waller.by_crystal.erase({"Si", 14});
  no_silicon_b.debye_waller.elemental.erase(14);
  struct Case {
    std::string args;
    // Held by reference, so the altered tables above must outlive the cases.
    const ElementTables& tables;
    int status;
    std::string message;
  };
  const ElementTables& shipped = crystal_tool::shipped_tables();
  // Bad usage and failures met later have different statuses. In the GaAs case, four points for
  // the edges and two for the ends of the range make six, so 5 is refused. The last case passes
  // the check that --emax is greater: doubles near 30000 lie about 3.6e-12 apart, so its value
  // rounds to the very next one. No energy fits between the two, and the command fails only when
  // the grid is made.
  const Case cases[] = {
      {"Unobtainium 1 1 1", shipped, crystal_tool::status_failed, "unknown crystal \"Unobtainium\""},
      {"Si 1 1 1", no_silicon_f0, crystal_tool::status_failed, "no form-factor coefficients for Si"},
      {"Si 1 1 1", no_silicon_b, crystal_tool::status_failed, "no Debye-Waller B is known for Si in Si"},
      {"NaCl 2 0 0", shipped, crystal_tool::status_failed, "give one with --debye-waller Na=B Cl=B"},
      {"NaCl 2 0 0 --debye-waller Na=1.6", shipped, crystal_tool::status_failed, "--debye-waller Cl=B"},
      {"Si 2 2 2", shipped, crystal_tool::status_failed, "Si(2 2 2) is forbidden: the contributions of its atoms"},
      {"Iron 1 1 0", shipped, crystal_tool::status_failed, "Iron(1 1 0) is forbidden"},
      {"Si 1 1 1 --absorption total", shipped, crystal_tool::status_bad_usage, "expected photo or photo+compton"},
      // Two K edges inside the range take four of the points.
      {"GaAs 1 1 1 --emin 10000 --emax 12000 --points 5", shipped, crystal_tool::status_failed,
       "give --points 6 or more"},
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
    // Exactly one line, so a fault must not be accompanied by warnings or a usage text.
    EXPECT_EQ(testing_support::lines_of(r.err).size(), 1U) << c.args << " said: " << r.err;
    // The cases share one directory, so a file left by any of them shows at that case and at the
    // ones after it.
    EXPECT_TRUE(names_in(dir.path()).empty()) << c.args;
  }
}

TEST_F(Command, PointCountLimitsAreAccepted) {
  // Both ends of the range that the fault messages state; 1 and 1001 are refused there.
  for (const int points : {2, 1000}) {
    const Ran r = run("Si 1 1 1 --emin 20000 --emax 60000 --points " + std::to_string(points) + out());
    ASSERT_EQ(r.status, crystal_tool::status_ok) << r.err;
    // One energy line and one f', f'' line per point after the count.
    const std::vector<std::string> lines = testing_support::lines_of(testing_support::slurp(dir / "x.crystal"));
    const auto count = std::find(lines.begin(), lines.end(), "Number of energy points");
    ASSERT_NE(count, lines.end());
    EXPECT_EQ(*(count + 1), std::to_string(points));
    // The data begin three lines after the heading. With 2 points four lines remain, energy and
    // f', f'' in turn, so the last energy is the last line but one.
    EXPECT_EQ(lines.end() - (count + 3), 2 * points);
    EXPECT_EQ(*(count + 3), "20000");
    EXPECT_EQ(lines[lines.size() - 2], "60000");
  }
}

TEST(CommandLine, EnergiesTakeTheStudyToolsUnits) {
  struct Case {
    // Kept as separate words because "30.1 KEV" contains a space, at which run() would split it.
    std::vector<std::string> range;
    double emin_eV, emax_eV;
  };
  // The unit moves the decimal point: each value is the double of the same number in eV.
  const Case cases[] = {
      {{"--emin", "30keV", "--emax", "0.04MeV"}, 30000.0, 40000.0},
      {{"--emin", "30.1 KEV", "--emax", "40000eV"}, 30100.0, 40000.0},
      {{"--emin", "3.01e1keV", "--emax", "+4e-2MeV"}, 30100.0, 40000.0},
      {{"--emin", "19000", "--emax", "61000.5"}, 19000.0, 61000.5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"Si", "1", "1", "1"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const crystal_tool::Result<crystal_tool::Command> command = crystal_tool::parse_command_line(args);
    ASSERT_TRUE(command) << c.range[1] << ": " << command.error;
    // Compared exactly, not within a margin: a conversion that ended one rounding step away from
    // 30100 would fail.
    EXPECT_EQ(command.value->request.emin, c.emin_eV) << c.range[1];
    EXPECT_EQ(command.value->request.emax, c.emax_eV) << c.range[3];
  }
  // Letter case is forgiven in "KEV" but not in "meV": read as MeV, it would be wrong by a factor
  // of 1e9. A unit without a number and a fractional exponent are refused as numbers, before any
  // question of units.
  const std::pair<std::string, std::string> refused[] = {
      {"30meV", "--emin: \"meV\" is not a unit of the photon energy (accepted: eV, keV, MeV)"},
      {"30kg", "--emin: \"kg\" is not a unit of the photon energy"},
      {"keV", "--emin: not a number: \"keV\""},
      {"3e1.5keV", "--emin: not a number"},
      {"nan", "--emin: not a number"},
  };
  for (const auto& [text, message] : refused) {
    const std::vector<std::string> args = {"Si", "1", "1", "1", "--emin", text};
    const crystal_tool::Result<crystal_tool::Command> command = crystal_tool::parse_command_line(args);
    ASSERT_FALSE(command) << text;
    EXPECT_NE(command.error.find(message), std::string::npos) << text << " said: " << command.error;
  }
}

TEST_F(Command, ForbiddenReflectionsAreWrittenOnlyWhenAllowedAndNearlyForbiddenOnesWarn) {
  // The same reflection is refused without --allow-forbidden in the fault test; here it is
  // written, with a warning.
  const Ran allowed = run("Si 2 2 2 --emin 20000 --emax 60000 --allow-forbidden" + out());
  EXPECT_EQ(allowed.status, crystal_tool::status_ok);
  EXPECT_NE(allowed.err.find("warning: the structure factor of Si(2 2 2) vanishes"), std::string::npos) << allowed.err;
  EXPECT_NE(testing_support::slurp(dir / "x.crystal").find("\n(0,0)\n(0,0)\n"), std::string::npos);
  // Cancellation that leaves rounding residues: written, with the ratio.
  for (const char* weak : {"Sapphire 1 1 1", "PET 1 1 1 --debye-waller O=1.5"}) {
    const Ran r = run(std::string(weak) + " --points 50" + out());
    // Succeeds without --allow-forbidden: a tiny but nonzero structure factor only warns.
    EXPECT_EQ(r.status, crystal_tool::status_ok) << weak << ": " << r.err;
    EXPECT_NE(r.err.find("is nearly forbidden: |F_H|/|F_0| = "), std::string::npos) << weak << ": " << r.err;
  }
  // An ordinary reflection must print nothing, which shows that the warnings above depend on the
  // reflection.
  EXPECT_EQ(run("Si 1 1 1 --emin 20000 --emax 60000" + out()).err, "");
}

TEST_F(Command, ElementWithoutItsOwnValueTakesItsElementalCrystalsWithANote) {
  // K and O are given, so carbon alone has to fall back on another crystal's value.
  const Ran r = run("KAP 0 0 1 --points 10 --debye-waller K=2.5 O=1.5" + out());
  ASSERT_EQ(r.status, crystal_tool::status_ok) << r.err;
  EXPECT_NE(r.err.find("note: no B is sourced for C in KAP; used 0.597 A^2, its value in its elemental crystal "
                       "Graphite (P. Trucano & R. Chen"),
            std::string::npos)
      << r.err;
  // The file records the B values actually used, the borrowed one among them.
  EXPECT_NE(testing_support::slurp(dir / "x.crystal").find("B [A^2]: K 2.5 C 0.597 O 1.5"), std::string::npos);
}

TEST_F(Command, EnergyBelowTheBraggLimitWarns) {
  // Si(333): 2d = 2.09 A, so lambda fits only above about 5.9 keV.
  const Ran r = run("Si 3 3 3 --emin 4000 --emax 60000" + out());
  EXPECT_EQ(r.status, crystal_tool::status_ok);
  // The limit is hc / 2d, about 12398.4 eV Å / 2.0904 Å = 5931 eV. A range starting at 4000 eV
  // crosses it, which earns a warning but no failure.
  EXPECT_NE(r.err.find("has no Bragg angle below 5931 eV"), std::string::npos) << r.err;
}

TEST_F(Command, FailedRenameLeavesNoTemporaryFile) {
  // A directory standing at the output path makes the write fail, and it must be the only name
  // left afterwards.
  fs::create_directory(dir / "taken");
  const Ran r = run("Si 1 1 1" + out("taken"));
  EXPECT_EQ(r.status, crystal_tool::status_failed);
  EXPECT_NE(r.err.find("cannot write " + (dir / "taken").string()), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
  // A missing parent folder is a failure too; the command does not create it.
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
  // umask() can be read only by setting it, so it is set to 0 and put back at once. The mask
  // belongs to the whole process.
  const mode_t mask = umask(0);
  umask(mask);
  // The output must have the mode of an ordinary new file, 0644 under a mask of 022, and not the
  // 0600 that mkstemp-style temporary files get.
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
  // The last pair sets B = 0, for which the Debye-Waller factor is exp(0) = 1 exactly; the first
  // pair's B = 1.0 would put it below 1.
  EXPECT_EQ(r.value->kinds.at(0).temper, 1.0);
  // Only the pair for O warns, since Si contains none; the repeated Si pair is taken silently.
  ASSERT_EQ(r.value->warnings.size(), 1U);
  EXPECT_EQ(r.value->warnings[0], "--debye-waller O: Si has no O");
  // Several pairs after one option.
  EXPECT_EQ(run("GaAs 1 1 1 --points 6 --debye-waller Ga=0.5 As=0.6" + out()).status, crystal_tool::status_ok);
}

TEST(DefaultOutputName, JoinsCrystalAndIndicesSoThatNoTwoRequestsShareAName) {
  struct Case {
    const char* crystal;
    int h, k, l;
    const char* name;
  };
  // Requests that once shared a name (Si111111.crystal) no longer do.
  const Case cases[] = {{"Si", 1, 1, 1, "Si_1_1_1.crystal"},          {"Si", 11, 11, 11, "Si_11_11_11.crystal"},
                        {"Si", 1, 1, 1111, "Si_1_1_1111.crystal"},    {"Si", 1, -1, 1, "Si_1_-1_1.crystal"},
                        {"Si", -1, -1, -1, "Si_-1_-1_-1.crystal"},    {"Si_NIST", 1, 1, 1, "Si_NIST_1_1_1.crystal"},
                        {"Diamond", 4, 0, 0, "Diamond_4_0_0.crystal"}};
  for (const Case& c : cases) {
    crystal_tool::Request r;
    r.crystal = c.crystal;
    r.h = c.h;
    r.k = c.k;
    r.l = c.l;
    EXPECT_EQ(crystal_tool::default_output_name(r), c.name);
  }
}

// Runs the program with its standard output as `stdout_setup` leaves it.
testing_support::ChildResult run_exe(
    std::vector<std::string> args, const std::function<void()>& stdout_setup = [] {},
    const fs::path& folder = fs::current_path()) {
  std::string exe = BENDOSCOPE_CRYSTAL_EXE;
  return testing_support::run_in_child([&] {
    // execv wants writable char pointers and a closing null. They point into exe and args, which
    // stay alive until the program image is replaced.
    std::vector<char*> argv{exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) != 0) return 127;
    // Runs in the child after the fork, so closed descriptors and lowered limits never reach the
    // test process.
    stdout_setup();
    execv(exe.c_str(), argv.data());
    // Reached only if execv fails. 127 is the shell's status for a command that could not be run,
    // which keeps it apart from the program's own 1.
    return 127;
  });
}

TEST(Program, HelpListVersionAndExitStatus) {
  const testing_support::ChildResult help = run_exe({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Compton"), std::string::npos);
  const testing_support::ChildResult list = run_exe({"--list"});
  EXPECT_EQ(list.status, 0);
  std::map<std::string, std::string> structures;
  for (const std::string& line : testing_support::lines_of(list.out)) {
    const std::size_t gap = line.find(' ');
    // Splits at the first run of spaces: the name comes before it, the structure after it to the
    // end of the line. A line without a space would make substr throw.
    structures[line.substr(0, gap)] = line.substr(line.find_first_not_of(' ', gap));
  }
  EXPECT_EQ(structures["Diamond"], "diamond cubic");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(structures["Iron"].rfind("fcc", 0), 0U) << structures["Iron"];
  for (const std::string& name : crystal_tool::known_crystals())
    EXPECT_NE(structures[name], "(structure not recorded)") << name;
  const testing_support::ChildResult version = run_exe({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind(std::string("bendoscope-crystal ") + crystal_tool::tool_version + " (xraylib ", 0), 0U)
      << version.out;
  const testing_support::ChildResult bad = run_exe({"Si", "1", "1"});
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.err.rfind("bendoscope-crystal: ", 0), 0U) << bad.err;
}

TEST(Program, FailedWriteToStandardOutputFails) {
  const auto full = [] {
    // On Linux /dev/full opens normally but fails each write with ENOSPC. dup2 then puts it in the
    // place of standard output.
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
  };
  // With descriptor 1 closed, a write fails with EBADF instead.
  const auto closed = [] { close(1); };
  struct Case {
    std::vector<std::string> args;
    std::function<void()> setup;
    const char* reason;
  };
  const Case cases[] = {
      {{"--list"}, full, "No space left on device"},
      {{"--version"}, full, "No space left on device"},
      {{"--help"}, closed, "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    const testing_support::ChildResult r = run_exe(c.args, c.setup);
    // Texts this short can sit in a stream's buffer, so the program notices the fault only if it
    // checks the result of flushing before it exits.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, std::string("bendoscope-crystal: cannot write to standard output: ") + c.reason + "\n");
  }
}

TEST_F(Command, OutputThatIsNotARegularFileIsRefusedUntouched) {
  // Opening a FIFO for writing waits for a reader, so a command that simply opened its output
  // would hang here, and one that renamed over it would destroy it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::vector<std::string> refused = {"fifo"};
  // As root a device node can be made here, away from the system's own.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) refused.push_back("null");
  // The target is relative to the link's own folder. The link must be refused for what it points
  // to.
  fs::create_symlink("fifo", dir / "link-to-fifo");
  refused.push_back("link-to-fifo");
  for (const std::string& name : refused) {
    const Ran r = run("Si 1 1 1 --points 2" + out(name));
    EXPECT_EQ(r.status, crystal_tool::status_failed) << name;
    // The whole text is compared, and it names the path as given: for the link, the link and not
    // the FIFO behind it.
    EXPECT_EQ(r.err, "bendoscope-crystal: cannot write " + (dir / name).string() +
                         ": it exists and is not a regular file; nothing was written\n");
  }
  // symlink_status looks at the entry itself without following links, so a link replaced by a
  // regular file would be noticed.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link-to-fifo")));
  // Three names are present only if mknod succeeded, which usually takes root.
  if (refused.size() == 3) {
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir / "null")));
  }
  std::vector<std::string> names = names_in(dir.path());
  std::sort(names.begin(), names.end());
  std::sort(refused.begin(), refused.end());
  // Equality of the sorted lists shows that nothing vanished and that no temporary file was added.
  EXPECT_EQ(names, refused);
}

TEST_F(Command, SymbolicLinkOutputWritesItsTargetAndStays) {
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "data");
  dir.write("data/old.crystal", "old\n");
  // Resolved from links/, not from the working directory of the test.
  fs::create_symlink("../data/old.crystal", dir / "links/relative");
  fs::create_symlink(dir / "links/relative", dir / "links/chain");  // a link to a link
  // Its target does not exist yet, so writing through this link has to create data/new.crystal.
  fs::create_symlink("../data/new.crystal", dir / "links/dangling");
  for (const char* link : {"links/relative", "links/chain", "links/dangling"}) {
    const Ran r = run("Si 1 1 1 --points 2" + out(link));
    ASSERT_EQ(r.status, crystal_tool::status_ok) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / link))) << link;
  }
  const std::string written = testing_support::slurp(dir / "data/old.crystal");
  EXPECT_EQ(written.rfind("Si(1 1 1)", 0), 0U) << written;
  // The same request came through a different link, so the contents must be identical whatever the
  // output was called.
  EXPECT_EQ(testing_support::slurp(dir / "data/new.crystal"), written);
  std::vector<std::string> data = names_in(dir / "data"), links = names_in(dir / "links");
  std::sort(data.begin(), data.end());
  std::sort(links.begin(), links.end());
  // Checking both folders catches a temporary file left beside the link as well as one left beside
  // its target.
  EXPECT_EQ(data, (std::vector<std::string>{"new.crystal", "old.crystal"}));
  EXPECT_EQ(links, (std::vector<std::string>{"chain", "dangling", "relative"}));
}

TEST_F(Command, FileSizeLimitFailsTheWriteWithItsMessageAndLeavesNoTemporaryFile) {
  const std::string target = (dir / "x.crystal").string();
  const testing_support::ChildResult r = run_exe({"Si", "1", "1", "1", "-o", target}, [] {
    // 20 KiB is less than this request's output. Crossing the limit raises SIGXFSZ, which by
    // default kills the process, so the exit status and message below require that the program
    // survives the signal and sees the write fail with EFBIG.
    const rlimit limit{20 * 1024, 20 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bendoscope-crystal: cannot write " + target + ": File too large\n");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(Command, EndingSignalDuringTheWriteLeavesNoTemporaryFile) {
  // A text large enough that the signal lands while the temporary file exists.
  const std::string text(std::size_t{256} << 20, 'x');
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path target = dir / "x.crystal";
    // The child calls write_atomically directly, so the parent is free to watch the directory and
    // choose the moment of the signal.
    const pid_t pid = fork();
    if (pid == 0) {
      // As a user's shell leaves them, whatever the test runner inherited (nohup ignores SIGHUP).
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      (void)crystal_tool::write_atomically(target.string(), text);
      // Reached only if the write finishes before the signal; the child then exits normally and
      // the WIFSIGNALED check fails. _Exit skips the exit handlers and stream buffers copied from
      // the parent.
      std::_Exit(0);
    }
    bool seen = false;
    // Polls until a name starting with ".x.crystal." appears. The cap on polls keeps a child that
    // never creates one from hanging the test.
    for (int polls = 0; polls < 2000000 && !seen; ++polls)
      for (const std::string& name : names_in(dir.path())) seen = seen || name.rfind(".x.crystal.", 0) == 0;
    // Signalled and reaped before the ASSERT, so an early return leaves no child behind.
    kill(pid, signal_number);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(seen) << "no temporary file appeared";
    // The child must die of the signal itself: cleaning up and then calling exit would hide the
    // cause from the parent.
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal_number) << strsignal(signal_number);
    // Empty means that the temporary file is gone and that no partly written target took its
    // place.
    EXPECT_TRUE(names_in(dir.path()).empty()) << strsignal(signal_number);
  }
}

}  // namespace
