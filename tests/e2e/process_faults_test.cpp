// The program under the faults an administrator meets: a file-size limit, a
// console pipe closed early, standard descriptors closed at the start. A
// refused write is reported, never a kill, and no console text or report
// ever lands in a result file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

// Runs the program in a folder that `prepare` fills; `in_child` sets up the
// process just before the program starts in it. The signals of interest are
// back at their defaults, so the program has to settle them itself.
RunResult run_set_up(const std::function<void(const TempDir&)>& prepare, const std::function<void()>& in_child) {
  TempDir dir;
  prepare(dir);
  const auto child = testing_support::run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0) return 127;
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    in_child();
    execl(BENDOSCOPE_EXE, BENDOSCOPE_EXE, static_cast<char*>(nullptr));
    return 127;
  });
  return results_of(child, dir);
}

void usual_folder(const TempDir& dir) {
  dir.write("bendoscope.inp", InputFile{}.text());
  copy_crystal(dir, fixtures / small_crystal);
}

const RunResult& usual_run() {
  static const RunResult r = run_with(InputFile{});
  return r;
}

TEST(RefusedWrite, FileSizeLimitGivesTheErrorReport) {
  constexpr rlim_t limit = 20 * 1024;
  const RunResult r = run_set_up(usual_folder, [&] {
    const rlimit bytes{limit, limit};
    setrlimit(RLIMIT_FSIZE, &bytes);
  });
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.err.size(), 3u);
  EXPECT_TRUE(r.err[0].ends_with(" (Unit 10 \"bendoscope.dat\")")) << r.err[0];
  EXPECT_EQ(r.err[2], "Program runtime error: File too large");
  // The curve file holds what the limit let through: its last line is cut short.
  ASSERT_FALSE(r.dat.empty());
  const std::size_t whole_lines = r.dat.size() - 1;
  EXPECT_EQ(slice(r.dat, 0, whole_lines), slice(usual_run().dat, 0, whole_lines));
  EXPECT_TRUE(usual_run().dat[whole_lines].starts_with(r.dat.back()));
  EXPECT_LT(r.dat.back().size(), usual_run().dat[whole_lines].size());
  EXPECT_EQ(r.inf, usual_run().inf);
  EXPECT_EQ(r.out, slice(usual_run().out, 0, usual_run().out.size() - 1));  // all but the final message
}

// Below the info file's size the closing of that file is refused too, during the report: it
// ended with 4 and no reason, as if standard error could not be written (`ulimit -f 1`: 1024
// bytes, which the report on standard error, a file here, stays within).
TEST(RefusedWrite, FileSizeLimitBelowTheInfoFileStillGivesTheReason) {
  std::size_t inf_bytes = 0;
  for (const std::string& line : usual_run().inf) inf_bytes += line.size() + 1;
  for (const rlim_t limit : {rlim_t{1024}, rlim_t{2048}}) {
    SCOPED_TRACE(limit);
    ASSERT_LT(limit, inf_bytes);
    const RunResult r = run_set_up(usual_folder, [&] {
      const rlimit bytes{limit, limit};
      setrlimit(RLIMIT_FSIZE, &bytes);
    });
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(r.err.size(), 3u);
    EXPECT_TRUE(r.err[0].ends_with(" (Unit 10 \"bendoscope.dat\")")) << r.err[0];
    EXPECT_EQ(r.err[2], "Program runtime error: File too large");
  }
}

TEST(RefusedWrite, ClosedConsolePipeGivesTheErrorReport) {
  const RunResult r = run_set_up(usual_folder, [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);  // nobody will read
    dup2(ends[1], 1);
    close(ends[1]);
  });
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.err.size(), 3u);
  EXPECT_TRUE(r.err[0].ends_with(" (Unit 6)")) << r.err[0];
  EXPECT_EQ(r.err[2], "Program runtime error: Broken pipe");
  EXPECT_EQ(r.dat, usual_run().dat);
  EXPECT_EQ(r.inf, usual_run().inf);
}

// Closed descriptors are opened on the null device before any file, so the
// result files hold what they hold when the descriptors are open.
struct ClosedCase {
  const char* name;
  std::vector<int> closed;
  std::function<void(InputFile&, const TempDir&)> change;
  int status;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

const ClosedCase closed_cases[] = {
    {"ErrorReportWithoutStandardError", {2}, [](InputFile& in, const TempDir&) { in.poisson_ratio = "abc"; }, 2},
    {"CrystalFileCutShortWithoutConsole",
     {1},
     [](InputFile&, const TempDir& dir) {
       const std::string data = slurp(dir / small_crystal);
       dir.write(small_crystal, data.substr(0, data.size() / 3));
     },
     3},
    {"UsualRunWithAllThreeClosed", {0, 1, 2}, [](InputFile&, const TempDir&) {}, 0},
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, ResultFilesAsWithThemOpen) {
  const ClosedCase& c = GetParam();
  auto prepare = [&](const TempDir& dir) {
    copy_crystal(dir, fixtures / small_crystal);
    InputFile input;
    c.change(input, dir);
    dir.write("bendoscope.inp", input.text());
  };
  const RunResult open = run_in_folder(prepare);
  const RunResult closed = run_set_up(prepare, [&] {
    for (int fd : c.closed) close(fd);
  });
  EXPECT_EQ(open.status, c.status);
  EXPECT_EQ(closed.status, c.status);
  EXPECT_EQ(closed.dat, open.dat);
  EXPECT_EQ(closed.inf, open.inf);
}

INSTANTIATE_TEST_SUITE_P(Run, ClosedDescriptors, ::testing::ValuesIn(closed_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace e2e
