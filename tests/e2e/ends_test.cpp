// The ends of a run other than the normal one: the driver's aborts, the error
// reports of the channel layer, and result files left by an earlier run.
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

// Runs the program in prepared folders and checks what it leaves on its exit status, console,
// error output and two result files when it stops early or finds old results. Two tables drive
// most of it: an abort case edits an otherwise default input and expects status 0 with the message
// as the last line of three outputs, while an error case prepares a whole folder and expects
// status 2 with a three-line report on standard error. The last two tests put old result files in
// place first and compare what remains of them.
bool starts_with(const std::string& line, std::string_view prefix) { return line.rfind(prefix, 0) == 0; }

// The lines that end the structure factor report in the info file. This vector and geometry_lines
// must stay above abort_cases, which copies them while it is initialized: within one source file
// such objects are built in the order they are written.
const std::vector<std::string> closing_bracket = {" Ends data from Structure Factor calculation.",
                                                  " ##############################################", "  ", "  "};

// The message is stored without the blank that starts its line in the outputs; the test adds it.
// Whole lines are compared, so the blank at the end of the polarization message counts.
struct AbortCase {
  const char* name;
  std::function<void(InputFile&)> change;
  const char* message;
  // Starts of the lines just before the message, in the info file and on the console.
  std::vector<std::string> info_before;
  std::vector<std::string> console_before;
};

// Test names and failure messages show the case by its name.
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> geometry_lines = {" <<>>  bragg angle:  ", " <<>>  gamma 0 :  ", " <<>>  gamma H :  ",
                                                 " <<>>  B :  "};

// The lines expected before a message show how far the run got. A geometry abort follows the
// closing bracket of the report directly, a polarization abort comes after the asymmetry factor
// and direction cosines have been written too, and an energy below the grid leaves the report's
// opening and closing lines with nothing between them.
const AbortCase abort_cases[] = {
    {"ReflectionGeometry", [](InputFile& in) { in.asymmetry_angle = "0"; },
     "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY", closing_bracket, geometry_lines},
    {"PolarizationZero",
     [](InputFile& in) { in.polarization = "0"; },
     "bendoscope ABORTED: WRONG POLARIZATION NUMBER. ",
     {" ", " Asymmetric Factor B =  ", " Director Cosine  Gamma0 =  ", " Director Cosine  GammaH =  ", " "},
     geometry_lines},
    {"PolarizationFour",
     [](InputFile& in) { in.polarization = "4"; },
     "bendoscope ABORTED: WRONG POLARIZATION NUMBER. ",
     {" ", " Asymmetric Factor B =  ", " Director Cosine  Gamma0 =  ", " Director Cosine  GammaH =  ", " "},
     geometry_lines},
    // Both direction cosines negative: B > 0, but the beam would enter through the exit face.
    {"AsymmetryMinusSixty",
     [](InputFile& in) { in.asymmetry_angle = "-60"; },
     "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY",
     closing_bracket,
     {" <<>>  bragg angle:  ", " <<>>  gamma 0 :  -", " <<>>  gamma H :  -", " <<>>  B :  1."}},
    {"AsymmetryTwoHundredForty",
     [](InputFile& in) { in.asymmetry_angle = "240"; },
     "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY",
     closing_bracket,
     {" <<>>  bragg angle:  ", " <<>>  gamma 0 :  -", " <<>>  gamma H :  -", " <<>>  B :  "}},
    // The geometry rule is tested first.
    {"GeometryBeforePolarization",
     [](InputFile& in) {
       // Either value aborts a run by itself, as the cases above show, so the message that appears
       // tells which check came first.
       in.asymmetry_angle = "0";
       in.polarization = "4";
     },
     "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY", closing_bracket, geometry_lines},
    // Below the fixture's grid (20-60 keV): the compute call writes no report.
    {"PhotonEnergyBelowGrid",
     [](InputFile& in) { in.photon_energy = "15000"; },
     "bendoscope ABORTED: PHOTON ENERGY OUT OF CRYSTAL DATA RANGE",
     {" Starts data from Structure Factor calculation.", closing_bracket[0], closing_bracket[1], closing_bracket[2],
      closing_bracket[3]},
     {" Error flag :  -1"}},
};

class Abort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(Abort, MessageEndsAllThreeOutputs) {
  const AbortCase& c = GetParam();
  InputFile input;
  c.change(input);
  const RunResult r = run_with(input);
  const std::string message = std::string(" ") + c.message;
  // An abort counts as a normal end for the caller: status 0 and nothing on standard error, unlike
  // the reports tested further down.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  // The whole file is compared, so not even one curve row may stand between the header and the
  // message.
  std::vector<std::string> curve = curve_header("#UT0 A test run");
  curve.push_back(message);
  EXPECT_EQ(r.dat, curve);
  ASSERT_GT(r.inf.size(), c.info_before.size());
  ASSERT_GT(r.out.size(), c.console_before.size());
  EXPECT_EQ(r.inf.back(), message);
  EXPECT_EQ(r.out.back(), message);
  // Index of the first expected line, counted back from the message. With 100 info lines and 4
  // expected ones, the message is at 99 and the comparison covers 95 to 98. The size assertions
  // above keep this unsigned subtraction from wrapping.
  const std::size_t info_at = r.inf.size() - 1 - c.info_before.size();
  for (std::size_t k = 0; k < c.info_before.size(); ++k)
    EXPECT_TRUE(starts_with(r.inf[info_at + k], c.info_before[k]))
        << "info line " << info_at + k << ": '" << r.inf[info_at + k] << "'";
  const std::size_t console_at = r.out.size() - 1 - c.console_before.size();
  for (std::size_t k = 0; k < c.console_before.size(); ++k)
    EXPECT_TRUE(starts_with(r.out[console_at + k], c.console_before[k]))
        << "console line " << console_at + k << ": '" << r.out[console_at + k] << "'";
}

// GoogleTest makes these strings part of the test names, so case names must be unique and free of
// spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(Run, Abort, ::testing::ValuesIn(abort_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct ErrorCase {
  const char* name;
  std::function<void(const TempDir&)> prepare;
  std::string locus;    // how the first report line ends
  std::string message;  // the last report line
  // 14 banner lines and 2 more when reading the input fails; 0 when a result file cannot be
  // opened, which happens before anything reaches the console.
  std::size_t console_lines;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

std::string input_text(const std::function<void(InputFile&)>& change = [](InputFile&) {}) {
  InputFile input;
  change(input);
  return input.text();
}

void with_crystal(const TempDir& dir, const std::string& input) {
  copy_crystal(dir, fixtures / small_crystal);
  dir.write("bendoscope.inp", input);
}

// The system errors take their wording from strerror, so the expected text follows the C library
// of the machine the test runs on.
const ErrorCase error_cases[] = {
    {"MissingInputFile", [](const TempDir& dir) { copy_crystal(dir, fixtures / small_crystal); },
     " file: \"bendoscope.inp\"", "Program runtime error: " + std::string(std::strerror(ENOENT)), 14 + 2},
    {"ElevenRecords",
     [](const TempDir& dir) {
       std::string text = input_text();
       // Cuts everything from the last "0.224" on, so that the input ends one record early. The
       // default input has to contain that text: without it rfind returns npos and erase throws
       // std::out_of_range.
       text.erase(text.rfind("0.224"));
       with_crystal(dir, text);
     },
     " (Unit 11 \"bendoscope.inp\")", "Program runtime error: End of file", 14 + 2},
    {"LettersForEnergy",
     [](const TempDir& dir) { with_crystal(dir, input_text([](InputFile& in) { in.photon_energy = "abc"; })); },
     " (Unit 11 \"bendoscope.inp\")", "Program runtime error: Bad real number in item 1 of list input", 14 + 2},
    {"CurveFileIsAFolder",
     [](const TempDir& dir) {
       with_crystal(dir, input_text());
       // A folder in the file's place makes opening it for writing fail with EISDIR, while the
       // input and crystal data stay valid, so nothing else can cause the report.
       fs::create_directory(dir / "bendoscope.dat");
     },
     " file: \"bendoscope.dat\"", "Program runtime error: " + std::string(std::strerror(EISDIR)), 0},
    {"InfoFileIsAFolder",
     [](const TempDir& dir) {
       with_crystal(dir, input_text());
       fs::create_directory(dir / "bendoscope.inf");
     },
     " file: \"bendoscope.inf\"", "Program runtime error: " + std::string(std::strerror(EISDIR)), 0},
};

class ErrorReport : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReport, StatusTwoWithReportOnStandardError) {
  const ErrorCase& c = GetParam();
  const RunResult r = run_in_folder(c.prepare);
  EXPECT_EQ(r.status, 2);
  // Stops the test here if the count is wrong, since the lines below index all three. The middle
  // line only has to hold something.
  ASSERT_EQ(r.err.size(), 3u);
  EXPECT_TRUE(starts_with(r.err[0], "At line ")) << r.err[0];
  EXPECT_TRUE(r.err[0].ends_with(c.locus)) << r.err[0];
  EXPECT_FALSE(r.err[1].empty());
  EXPECT_EQ(r.err[2], c.message);
  ASSERT_EQ(r.out.size(), c.console_lines);
  // The folder cases end here: one of their result paths is no regular file, and the checks below
  // are about a run that had opened both.
  if (c.console_lines == 0) return;
  // The input file failed: the banner was written on both channels, nothing on the curve file.
  EXPECT_EQ(slice(r.out, 0, 14), banner());
  EXPECT_EQ(r.out.back(), " Reading inputs from file bendoscope.inp");
  EXPECT_EQ(r.inf, banner());
  EXPECT_TRUE(r.dat_exists);
  EXPECT_TRUE(r.dat.empty());
}

INSTANTIATE_TEST_SUITE_P(Run, ErrorReport, ::testing::ValuesIn(error_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A result file keeps its old content until the run first writes to it.
TEST(EarlierResults, CurveFileUntouchedWhenTheInputFileIsMissing) {
  // The folder gets no input file, so the run fails after writing its banner to the info file but
  // before its first write to the curve file.
  const RunResult r = run_in_folder([](const TempDir& dir) { dir.write("bendoscope.dat", "old curve\n"); });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.dat, std::vector<std::string>{"old curve"});
  EXPECT_EQ(r.inf, banner());
}

TEST(EarlierResults, LongerFilesEndUpHoldingOnlyThisRun) {
  const RunResult fresh = run_with(InputFile{});
  const RunResult over_old = run_in_folder([](const TempDir& dir) {
    std::string old;
    // 2000 old lines against the 407 of a full curve file: if the run overwrote the start without
    // cutting the rest, the surplus would show in the comparison.
    for (int k = 0; k < 2000; ++k) old += "line " + std::to_string(k) + " of an earlier run, longer than this one\n";
    dir.write("bendoscope.dat", old);
    dir.write("bendoscope.inf", old);
    with_crystal(dir, input_text());
  });
  EXPECT_EQ(over_old.status, 0);
  // Six header lines and 401 rows prove that the reference run went to its end; otherwise two
  // equally short runs could pass as equal.
  ASSERT_EQ(fresh.dat.size(), 6u + 401u);
  EXPECT_EQ(over_old.dat, fresh.dat);
  EXPECT_EQ(over_old.inf, fresh.inf);
}

}  // namespace
}  // namespace e2e
