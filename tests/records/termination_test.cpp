// The ends of a run: what reaches standard error, the files and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "records/channel_table.h"
#include "records/channels.h"
#include "records/termination.h"
#include "support/child_process.h"

namespace {

using records::Handles;
using records::Status;
using testing_support::lines_of;
using testing_support::run_in_child;
using testing_support::slurp;
using testing_support::TempDir;

// Second line of the error reports, between the locus and the message.
constexpr std::string_view trace = "No call trace is available.";

// `rest` is appended as it stands, so callers begin it with a blank, as in " (Unit 6)".
std::string locus(int line, const std::string& rest = "") {
  return "At line " + std::to_string(line) + " of file tests/records/termination_test.cpp" + rest;
}

// An outcome that nobody handles ends the process, so the request runs in a child and the parent
// looks at its exit status, output and file.
TEST(ErrorReport, UnhandledFailureOnAFileChannel) {
  TempDir dir;
  const std::string name = (dir / "out.dat").string();
  auto result = run_in_child([&]() -> int {
    // The blanks added here must not reach the file system or the report: the file is read back,
    // and the locus is expected, under the bare name.
    records::open_for_writing(10, name + "   ");
    records::detail::emit_record(10, "kept", Handles::none, records::Where::current());
    records::detail::settle({Status::error, "Disk on fire"}, Handles::none, records::Where::current(),
                            records::detail::locus_of_unit(10));
    // Reached only if settle comes back; 99 then fails the check of the status.
    return 99;
  });
  EXPECT_EQ(result.status, 2);
  auto err = lines_of(result.err);
  // Asserted rather than expected, since the lines are indexed below and a shorter report would be
  // read out of bounds.
  ASSERT_EQ(err.size(), 3U) << result.err;
  EXPECT_TRUE(err[0].starts_with("At line ")) << err[0];
  EXPECT_TRUE(err[0].ends_with(" of file tests/records/termination_test.cpp (Unit 10 \"" + name + "\")")) << err[0];
  EXPECT_EQ(err[1], trace);
  EXPECT_EQ(err[2], "Program runtime error: Disk on fire");
  EXPECT_EQ(slurp(name), "kept\n");  // closed, so written out, before the message
  EXPECT_EQ(result.out, "");
}

TEST(ErrorReport, LocusNamesTheLineOfTheFailedRequest) {
  // The offset leads to the request inside the lambda, two lines down. Lines added between them
  // must be counted here too.
  const int line = __LINE__ + 2;
  auto result = run_in_child([]() -> int {
    records::open_for_reading(11, "no-such-file.inp  ");
    return 99;
  });
  EXPECT_EQ(result.status, 2);
  auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 3U) << result.err;
  // The open failed, so the locus gives the file name, without its trailing blanks, in place of a
  // unit.
  EXPECT_EQ(err[0], locus(line, " file: \"no-such-file.inp\""));
  EXPECT_EQ(err[2], "Program runtime error: No such file or directory");
}

TEST(ErrorReport, ConsoleChannelHasNoFileName) {
  const int line = __LINE__ + 2;
  auto result = run_in_child([]() -> int {
    // The message is left empty, so the "End of file" expected below has to come from the status.
    records::detail::settle({Status::end_of_file, {}}, Handles::none, records::Where::current(),
                            records::detail::locus_of_unit(records::console_unit));
    return 99;
  });
  EXPECT_EQ(result.status, 2);
  auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 3U);
  EXPECT_EQ(err[0], locus(line, " (Unit 6)"));
  EXPECT_EQ(err[2], "Program runtime error: End of file");
}

// Handled outcomes return to the caller, so no child is needed; a settle that ended the run here
// would take the test program with it.
TEST(Settle, HandledOutcomesComeBack) {
  // A caller that handles errors also receives the end of its file.
  auto eof = records::detail::settle({Status::end_of_file, {}}, Handles::error, records::Where::current(), {});
  EXPECT_TRUE(eof.is_end_of_file());
  auto error = records::detail::settle({Status::error, "x"}, Handles::both, records::Where::current(), {});
  EXPECT_TRUE(error.is_error());
  EXPECT_EQ(error.message, "x");
}

TEST(InternalErrorReport, WritesOutHeldRecordsAndExitsWithThree) {
  TempDir dir;
  const std::string name = (dir / "info.inf").string();
  const int line = __LINE__ + 5;
  auto result = run_in_child([&]() -> int {
    records::open_for_writing(12, name);
    records::detail::emit_record(12, "before", Handles::none, records::Where::current());
    // Unit 6 is used without being opened, and its record must reach standard output with a
    // newline added.
    records::detail::emit_record(6, " on the console", Handles::none, records::Where::current());
    // No return follows, so this call must not come back. The offset added to `line` points here.
    records::internal_error_report();
  });
  EXPECT_EQ(result.status, 3);
  auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 3U) << result.err;
  // No unit or file belongs to this failure, so nothing follows the source position.
  EXPECT_EQ(err[0], locus(line));
  EXPECT_EQ(err[1], trace);
  EXPECT_EQ(err[2], "Internal Error: EOF condition not handled-- END= tag needed");
  EXPECT_EQ(slurp(name), "before\n");
  EXPECT_EQ(result.out, " on the console\n");
}

// An ordinary end still has to write out the held record, but with status 0 and nothing on
// standard error.
TEST(PlainStop, ClosesChannelsSilently) {
  TempDir dir;
  const std::string name = (dir / "curve.dat").string();
  auto result = run_in_child([&]() -> int {
    records::open_for_writing(10, name);
    records::detail::emit_record(10, "row", Handles::none, records::Where::current());
    records::plain_stop();
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(slurp(name), "row\n");
}

// Makes every write beyond `bytes` of a file fail with EFBIG instead of a signal.
void limit_file_size(rlim_t bytes) {
  // The default action of SIGXFSZ kills the process, which would leave no report to examine.
  signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are lowered together and last for the rest of the process, so this is
  // called only in a child.
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(RefusedWrite, EndsWithTheErrorReportOnThatChannel) {
  TempDir dir;
  const std::string name = (dir / "big.dat").string();
  auto result = run_in_child([&]() -> int {
    limit_file_size(4096);
    records::open_for_writing(10, name);
    // With its newline the record takes 8001 bytes, well over the limit of 4096, so it cannot be
    // written whole.
    const std::string row(8000, 'x');
    records::detail::emit_record(10, row, Handles::none, records::Where::current());
    records::plain_stop();  // the held record goes out here and is refused
  });
  // The refused write turns what would be status 0 into the error status.
  EXPECT_EQ(result.status, 2);
  auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 3U) << result.err;
  EXPECT_TRUE(err[0].ends_with("(Unit 10 \"" + name + "\")")) << err[0];
  EXPECT_EQ(err[2], "Program runtime error: File too large");
}

// The program under a file-size limit below its info file's size ended with 4 and no
// reason, though standard error took the report's first two lines.
TEST(FailureDuringReport, AFileTheClosingRefusesLeavesTheReportWhole) {
  // Two failures meet here: the missing file starts the report, and closing unit 10 on the way is
  // refused for its size. The report must keep its three lines and the first failure's message.
  TempDir dir;
  const std::string name = (dir / "big.dat").string();
  auto result = run_in_child([&]() -> int {
    limit_file_size(4096);
    records::open_for_writing(10, name);
    records::detail::emit_record(10, std::string(8000, 'x'), Handles::none, records::Where::current());
    records::open_for_reading(11, (dir / "missing").string());  // report, whose closing fails
    return 99;
  });
  EXPECT_EQ(result.status, 2);
  auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 3U) << result.err;
  EXPECT_EQ(err[1], trace);
  EXPECT_EQ(err[2], "Program runtime error: No such file or directory");
}

TEST(FailureDuringReport, AReportStandardErrorRefusesExitsWithFour) {
  TempDir dir;
  auto result = run_in_child([&]() -> int {
    // Writes to /dev/full fail with "no space left", and dup2 puts it in place of standard error.
    // No report text can arrive, so the status alone is checked.
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, 2);
    records::open_for_reading(11, (dir / "missing").string());
    return 99;
  });
  EXPECT_EQ(result.status, 4);
}

TEST(ExitHook, LetsTestsCatchTheEnd) {
  // The hook throws instead of letting the process exit, so plain_stop can run inside the test
  // itself and its status arrives in the exception.
  records::set_exit_hook([](int status) { throw records::RunEnded{status}; });
  try {
    records::plain_stop();
  } catch (const records::RunEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  // The hook outlives the test unless it is taken out, and later ends of a run in this process
  // would throw too.
  records::set_exit_hook(nullptr);
}

}  // namespace
