// Write requests through real channels: what ends up in the file or on standard output.
#include "records/list_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "records/channels.h"
#include "records/termination.h"
#include "support/child_process.h"

namespace {

using records::Complex;
using records::Handles;
using records::OutItem;
using testing_support::slurp;
using testing_support::TempDir;

constexpr int unit = 10;

// Each test works on one file in its own temporary directory, through unit 10. Format errors that
// a test does not take back surface as RunEnded.
class ListWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    records::set_exit_hook([](int status) { throw records::RunEnded{status}; });
  }
  void TearDown() override {
    records::close(unit);
    records::set_exit_hook(nullptr);  // later tests in this program expect the real exit
  }

  std::string path() const { return (dir_ / "bendoscope.dat").string(); }
  void open() { ASSERT_TRUE(records::open_for_writing(unit, path())); }
  // Closing comes before reading back, so the text compared is the finished file. A close that
  // fails is recorded by the expectation, but the content is still returned for comparison.
  std::string closed_file() {
    EXPECT_TRUE(records::close(unit));
    return slurp(path());
  }

  TempDir dir_;
};

struct FreeCase {
  // The list refers to a backing array that lives as long as the case only because the cases are
  // aggregate-initialized in place. With a constructor, or cases copied into a vector, the items
  // would dangle.
  std::initializer_list<OutItem> items;
  const char* record;
};

// Records begin with a blank, and neighbouring items are parted by one blank unless both are
// texts. So "Y min: " before -100.0 shows two blanks, its own and the separator, while the same
// kind of label before the text "8000" shows one.
TEST_F(ListWrite, FreeFormRecords) {
  const FreeCase cases[] = {
      {{"Y min: ", -100.0}, " Y min:  -100."},
      {{"photon energy [eV]: ", "8000"}, " photon energy [eV]: 8000"},
      {{"a", 1.5, "b"}, " a 1.5 b"},
      {{std::int32_t{-7}, Complex{1.5, -2.0}}, " -7 (1.5,-2.)"},
      {{1.0e6, 1.0e7, 1.0e-6, 9.0e-7}, " 1000000. 1.E+7 0.000001 9.E-7"},
      {{"NTOT: ", std::int32_t{2000}, std::numeric_limits<double>::quiet_NaN()}, " NTOT:  2000 NaN"},
      {{""}, " "},
      {{" "}, "  "},
      {{"", ""}, " "},
  };
  open();
  std::string expected;
  for (const FreeCase& c : cases) {
    EXPECT_TRUE(records::write_list(unit, c.items));
    // The records of all cases collect in one file and are compared together after the close,
    // which also shows that each request ends its own record.
    expected += std::string(c.record) + "\n";
  }
  EXPECT_EQ(closed_file(), expected);
}

// Each value fills 13 columns, so 1e-100 drops the E to make room for a three-digit exponent. The
// blank after the last value of a record is not written.
TEST_F(ListWrite, CurveFileRecords) {
  open();
  records::write_formatted(unit, "(a)", {"#F bendoscope.dat"});
  records::write_formatted(unit, "(a)", {"#L  th_in  th_out  "});
  records::write_formatted(unit, "(1x,8(1pe13.6,1x))", {1.0, 0.0, -1.234e-5, 123.456, 1.0e-100, 0.5, 2.0, -3.0});
  // The third value finds the format used up. Output resumes at the inner group on a new record,
  // without the leading 1x, so that line has one blank fewer in front than the line before.
  records::write_formatted(unit, "(1x,2(1pe13.6,1x))", {1.0, 2.0, 3.0});
  EXPECT_EQ(closed_file(),
            "#F bendoscope.dat\n"
            "#L  th_in  th_out  \n"
            "  1.000000E+00  0.000000E+00 -1.234000E-05  1.234560E+02  1.000000-100  5.000000E-01  2.000000E+00 "
            "-3.000000E+00\n"
            "  1.000000E+00  2.000000E+00\n"
            " 3.000000E+00\n");
}

TEST_F(ListWrite, OldContentIsCutAtTheFirstWriteOnly) {
  // The old content is far longer than the new, so any of it left behind would show after the two
  // short records.
  const std::string old(5000, 'x');
  dir_.write("bendoscope.dat", old + "\n");
  open();
  // Opening alone has changed nothing; the cut belongs to the first write, and the second write
  // must add to the first.
  EXPECT_EQ(slurp(path()), old + "\n");
  records::write_list(unit, {"first"});
  records::write_formatted(unit, "(a)", {"second"});
  EXPECT_EQ(closed_file(), " first\nsecond\n");
}

TEST_F(ListWrite, FileNeverWrittenKeepsItsContent) {
  dir_.write("bendoscope.dat", "from an earlier run\n");
  open();
  EXPECT_EQ(closed_file(), "from an earlier run\n");
}

TEST_F(ListWrite, FailedRequestWritesNoneOfItsRecords) {
  open();
  // The first record alone would be fine; the second item is a text for E.
  records::Outcome outcome = records::write_formatted(unit, "(1pe13.6)", {1.0, "x"}, Handles::error);
  EXPECT_TRUE(outcome.is_error());
  EXPECT_NE(outcome.message.find("Item 2"), std::string::npos) << outcome.message;
  // The value is a real, so here it is the format itself that is refused.
  outcome = records::write_formatted(unit, "(f8.3)", {1.0}, Handles::error);
  EXPECT_TRUE(outcome.is_error());
  EXPECT_TRUE(records::write_formatted(unit, "(a)", {"after"}));
  // Nothing of the 1.0 from the first request has reached the file, and the channel still accepts
  // records after two failures.
  EXPECT_EQ(closed_file(), "after\n");
}

TEST_F(ListWrite, UnhandledFormatErrorEndsTheRun) {
  auto result = testing_support::run_in_child([&]() -> int {
    records::set_exit_hook(nullptr);  // the child really ends
    records::open_for_writing(unit, path());
    records::write_formatted(unit, "(i5)", {std::int32_t{1}});
    // Reached only if the write returns, so a status of 2 shows that the format error ended the
    // child.
    return 99;
  });
  EXPECT_EQ(result.status, 2);
  auto err = testing_support::lines_of(result.err);
  ASSERT_EQ(err.size(), 3u) << result.err;
  EXPECT_TRUE(err[0].ends_with("(Unit 10 \"" + path() + "\")")) << err[0];
  EXPECT_TRUE(err[2].starts_with("Program runtime error: Format error")) << err[2];
}

// A child process keeps these records apart from the test program's own standard output. No exit
// hook is set, as no request is expected to fail.
TEST(ConsoleWrite, RecordsGoToStandardOutput) {
  auto result = testing_support::run_in_child([]() -> int {
    records::write_list(records::console_unit, {"Y min: ", -100.0});
    records::write_formatted(records::console_unit, "(a)", {"done"});
    records::write_formatted(records::console_unit, "(1x,1pe13.6)", {0.5});
    records::close(records::console_unit);
    return 0;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, " Y min:  -100.\ndone\n  5.000000E-01\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
