// Runs of the program in which the operating system fails a call: a read
// error, a failed cut, close or write, a short write, an interrupted call, a
// run killed on the way. Each ends with its report and status, and the files
// hold every record written before the failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "faults/system_double.h"
#include "records/process_start.h"
#include "records/termination.h"
#include "run/driver.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using faults::Call;
using faults::Fault;
using testing_support::lines_of;
using testing_support::slurp;
using testing_support::TempDir;

const fs::path fixtures = fs::path(BENDOSCOPE_SOURCE_DIR) / "tests/e2e/fixtures";
constexpr const char* crystal = "silicon_111.crystal";

// 401 points: every file fits one buffer.
const std::string short_curve = "silicon_111.crystal\nA test run\n33169.0\n2\n-15.0\n25.0\n,\n1\n,\n,\n,\n0.224\n";
// 1601 points: the curve file is written out in several pieces.
const std::string long_curve = "silicon_111.crystal\nA test run\n33169.0\n2\n-15.0\n25.0\n0.025\n1\n,\n,\n,\n0.224\n";

struct RunOutcome {
  int status = -1;  // -1: ended by a signal
  std::string out, dat, inf;
  std::vector<std::string> err;
};

// One run of the program in a child process that meets `planned`, in a folder
// holding the input file, the crystal data and the given earlier results.
RunOutcome run_meeting(const std::vector<Fault>& planned, const std::string& input = short_curve,
                       const std::string& old_dat = "", const std::string& old_inf = "") {
  TempDir dir;
  dir.write("bendoscope.inp", input);
  fs::copy_file(fixtures / crystal, dir / crystal);
  if (!old_dat.empty()) dir.write("bendoscope.dat", old_dat);
  if (!old_inf.empty()) dir.write("bendoscope.inf", old_inf);
  const auto child = testing_support::run_in_child([&]() -> int {
    if (chdir(dir.path().c_str()) != 0) return 127;
    faults::plan(planned);
    records::prepare_process();
    run::run_bendoscope();
    records::normal_end();
  });
  RunOutcome r;
  r.status = child.status;
  r.out = child.out;
  r.err = lines_of(child.err);
  if (fs::exists(dir / "bendoscope.dat")) r.dat = slurp(dir / "bendoscope.dat");
  if (fs::exists(dir / "bendoscope.inf")) r.inf = slurp(dir / "bendoscope.inf");
  return r;
}

const RunOutcome& clean_run(const std::string& input) {
  static const RunOutcome short_run = run_meeting({}, short_curve);
  static const RunOutcome long_run = run_meeting({}, long_curve);
  return input == short_curve ? short_run : long_run;
}

// The first `count` lines of a text, each with its line feed.
std::string first_lines(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < count && end != std::string::npos; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// The text up to and including its first line that begins with `start`.
std::string through_line(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  return at == std::string::npos ? text : text.substr(0, text.find('\n', at + 1) + 1);
}

// The whole lines that first hold `bytes` bytes or more.
std::string lines_reaching(const std::string& text, std::size_t bytes) {
  return text.substr(0, text.find('\n', bytes - 1) + 1);
}

std::string strip_last_line(const std::string& text) { return text.substr(0, text.rfind('\n', text.size() - 2) + 1); }

std::string report(int error) { return std::string("Program runtime error: ") + std::strerror(error); }

TEST(CleanRun, EndsNormallyWithEveryFileWritten) {
  const RunOutcome& r = clean_run(short_curve);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(lines_of(r.dat).size(), 6u + 401u);
  EXPECT_TRUE(r.out.ends_with(" Files bendoscope.dat and bendoscope.inf written to disk.\n"));
  EXPECT_EQ(lines_of(clean_run(long_curve).dat).size(), 6u + 1601u);
}

struct FaultCase {
  const char* name;
  std::vector<Fault> planned;
  std::string input;
  std::string locus;    // how the first report line ends
  std::string message;  // the last report line
  // What each output holds, from the clean run's output.
  std::function<std::string(const std::string&)> out, dat, inf;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::string banner_end = " ******************************************************\n  \n";
auto whole = [](const std::string& text) { return text; };
auto nothing = [](const std::string&) { return std::string(); };
auto banner_only = [](const std::string& text) { return text.substr(0, text.find(banner_end) + banner_end.size()); };
auto until_input_read = [](const std::string& out) {
  return through_line(out, " Reading inputs from file bendoscope.inp");
};

const FaultCase fault_cases[] = {
    {"ReadErrorOnTheInputFile",
     {{Call::read, "bendoscope.inp"}},
     short_curve,
     " (Unit 11 \"bendoscope.inp\")",
     report(EIO),
     until_input_read,
     nothing,
     banner_only},
    {"TruncateRefused",
     {{Call::ftruncate, "bendoscope.dat", 1, EPERM}},
     short_curve,
     " (Unit 10 \"bendoscope.dat\")",
     report(EPERM),
     strip_last_line,
     nothing,
     whole},
    {"CloseFails",
     {{Call::close, "bendoscope.inf", 1, EIO}},
     short_curve,
     " (Unit 12 \"bendoscope.inf\")",
     report(EIO),
     strip_last_line,
     whole,
     whole},
    {"WriteRefused",
     {{Call::write, "bendoscope.dat", 1, ENOSPC}},
     short_curve,
     " (Unit 10 \"bendoscope.dat\")",
     report(ENOSPC),
     strip_last_line,
     nothing,
     whole},
    {"ShortWriteThenDiskFull",
     {{Call::write, "bendoscope.dat", 1, 0, 1000}, {Call::write, "bendoscope.dat", 2, ENOSPC}},
     short_curve,
     " (Unit 10 \"bendoscope.dat\")",
     report(ENOSPC),
     strip_last_line,
     [](const std::string& dat) { return dat.substr(0, 1000); },
     whole},
    // The first piece of the curve is out when the disk fills up: the rows
    // written so far stay, and so does the info file up to its asymmetry block.
    {"DiskFullInTheMiddleOfTheCurve",
     {{Call::write, "bendoscope.dat", 2, ENOSPC}},
     long_curve,
     " (Unit 10 \"bendoscope.dat\")",
     report(ENOSPC),
     [](const std::string& out) { return through_line(out, " <<>>  B :  "); },
     [](const std::string& dat) { return lines_reaching(dat, std::size_t{1} << 16); },
     [](const std::string& inf) { return through_line(inf, " Director Cosine  GammaH =  ") + " \n"; }},
};

class SystemFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SystemFault, ErrorReportAndEveryEarlierRecord) {
  const FaultCase& c = GetParam();
  const RunOutcome& clean = clean_run(c.input);
  const RunOutcome r = run_meeting(c.planned, c.input);
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.err.size(), 3u);
  EXPECT_TRUE(r.err[0].starts_with("At line ")) << r.err[0];
  EXPECT_TRUE(r.err[0].ends_with(c.locus)) << r.err[0];
  EXPECT_EQ(r.err[2], c.message);
  EXPECT_EQ(r.out, c.out(clean.out));
  EXPECT_EQ(r.dat, c.dat(clean.dat));
  EXPECT_EQ(r.inf, c.inf(clean.inf));
}

INSTANTIATE_TEST_SUITE_P(Run, SystemFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A failed read of the crystal data file is the crystal reader's to report.
TEST(SystemFault, ReadErrorOnTheCrystalDataFile) {
  const RunOutcome& clean = clean_run(short_curve);
  const RunOutcome r = run_meeting({{Call::read, crystal}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.out, through_line(clean.out, " Done.") + "  CRYSTAL_FH: Error reading file: " + crystal +
                       std::string(80 - std::strlen(crystal), ' ') + "\n");
  EXPECT_EQ(r.dat, first_lines(clean.dat, 6));
  // Everything before the structure-factor block.
  EXPECT_EQ(r.inf, clean.inf.substr(0, clean.inf.find(" ###")));
}

// An interrupted call is made again: the run is as if nothing had happened.
TEST(SystemFault, InterruptedCallsAreMadeAgain) {
  const RunOutcome& clean = clean_run(short_curve);
  const RunOutcome r = run_meeting({{Call::open, "bendoscope.inp", 1, EINTR},
                                    {Call::read, crystal, 1, EINTR},
                                    {Call::flock, "bendoscope.dat", 1, EINTR},
                                    {Call::ftruncate, "bendoscope.dat", 1, EINTR},
                                    {Call::write, "bendoscope.inf", 1, EINTR},
                                    {Call::close, "bendoscope.dat", 1, EINTR}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.dat, clean.dat);
  EXPECT_EQ(r.inf, clean.inf);
}

// A file system that refuses advisory locks: the files are written without one.
TEST(SystemFault, RefusedLockWritesTheFilesAllTheSame) {
  const RunOutcome& clean = clean_run(long_curve);
  const RunOutcome r =
      run_meeting({{Call::flock, "bendoscope.dat", 1, ENOLCK}, {Call::flock, "bendoscope.inf", 1, EBADF}}, long_curve);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.dat, clean.dat);
  EXPECT_EQ(r.inf, clean.inf);
}

const std::string old_results = "a result of an earlier run\n";

// A run killed while its records are still held leaves the earlier results.
TEST(KilledRun, BeforeItsFirstWriteLeavesTheOldFiles) {
  const RunOutcome r = run_meeting({{Call::read, crystal, 1, 0, -1, SIGKILL}}, short_curve, old_results, old_results);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.dat, old_results);
  EXPECT_EQ(r.inf, old_results);
}

// A stop asked for while a file is cut waits until its new records are in.
TEST(KilledRun, WhileAFileIsCutLeavesItComplete) {
  const RunOutcome& clean = clean_run(short_curve);
  const RunOutcome r =
      run_meeting({{Call::ftruncate, "bendoscope.inf", 1, 0, -1, SIGTERM}}, short_curve, old_results, old_results);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.dat, clean.dat);
  EXPECT_EQ(r.inf, clean.inf);
}

TEST(ClosedStandardDescriptor, WithoutANullDeviceTheRunEndsWithTheReport) {
  const auto child = testing_support::run_in_child([&]() -> int {
    ::close(0);
    faults::plan({{Call::open, "/dev/null", 1, ENOENT}});
    records::prepare_process();
    return 99;
  });
  EXPECT_EQ(child.status, 2);
  const auto err = lines_of(child.err);
  ASSERT_EQ(err.size(), 3u) << child.err;
  EXPECT_TRUE(err[0].ends_with(" file: \"/dev/null\"")) << err[0];
  EXPECT_EQ(err[2], report(ENOENT));
}

}  // namespace
