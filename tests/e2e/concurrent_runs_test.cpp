// Two runs of the program writing the same result files: each file ends up
// entirely one run's, and a run waits while another process holds the lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/run_folder.h"

namespace {

using namespace e2e;

// A folder with its own input file whose result files are links into `shared`:
// runs from two such folders write the very same files.
struct RunFolder {
  TempDir dir;
  RunFolder(const InputFile& input, const fs::path& shared) {
    dir.write("bendoscope.inp", input.text());
    copy_crystal(dir, fixtures / small_crystal);
    for (const char* name : {"bendoscope.dat", "bendoscope.inf"}) fs::create_symlink(shared / name, dir / name);
  }
};

// Started, not waited for; output to /dev/null. Given a pipe, the child waits
// until every write end of it is closed before it starts the program.
pid_t start_program(const fs::path& dir, const int* go = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (go != nullptr) {
      close(go[1]);
      char byte;
      while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(go[0]);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(BENDOSCOPE_EXE, BENDOSCOPE_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Files {
  std::string dat, inf;
  bool operator==(const Files&) const = default;
};

Files files_in(const fs::path& shared) { return {slurp(shared / "bendoscope.dat"), slurp(shared / "bendoscope.inf")}; }

// 1993 points each, so each curve file goes out in several pieces; the two
// runs differ from their second row on.
InputFile long_run(const char* energy) {
  InputFile input;
  input.photon_energy = energy;
  input.y_min = "-24.9";
  input.y_max = "24.9";
  input.y_step = "0.025";
  return input;
}

Files solo(const InputFile& input) {
  TempDir shared;
  RunFolder folder(input, shared.path());
  EXPECT_EQ(wait_status(start_program(folder.dir.path())), 0);
  return files_in(shared.path());
}

TEST(ConcurrentRuns, EachResultFileIsOneRunsWhole) {
  const InputFile a = long_run("33169.0"), b = long_run("40000.0");
  const Files solo_a = solo(a), solo_b = solo(b);
  ASSERT_NE(solo_a.dat, solo_b.dat);
  ASSERT_GT(solo_a.dat.size(), std::size_t{3} << 16);
  TempDir shared;
  RunFolder folder_a(a, shared.path()), folder_b(b, shared.path());
  constexpr int trials = 200;
  int spliced = 0;
  for (int trial = 0; trial < trials; ++trial) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t run_a = start_program(folder_a.dir.path(), go);
    const pid_t run_b = start_program(folder_b.dir.path(), go);
    close(go[0]);
    close(go[1]);  // both start now
    ASSERT_EQ(wait_status(run_a), 0);
    ASSERT_EQ(wait_status(run_b), 0);
    const Files got = files_in(shared.path());
    const bool dat_whole = got.dat == solo_a.dat || got.dat == solo_b.dat;
    const bool inf_whole = got.inf == solo_a.inf || got.inf == solo_b.inf;
    if (!dat_whole || !inf_whole) ++spliced;
  }
  EXPECT_EQ(spliced, 0) << "of " << trials << " trials";
}

TEST(ConcurrentRuns, ARunWaitsWhileAnotherProcessHoldsTheLock) {
  const InputFile input = long_run("33169.0");
  const Files alone = solo(input);
  TempDir shared;
  shared.write("bendoscope.dat", "an earlier run's curve\n");
  RunFolder folder(input, shared.path());
  // Close-on-exec: a copy of the descriptor in the run would keep the lock its own.
  const int held = open((shared / "bendoscope.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const pid_t run = start_program(folder.dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(waitpid(run, &status, WNOHANG), 0) << "the run did not wait";
  EXPECT_TRUE(slurp(shared / "bendoscope.dat") == "an earlier run's curve\n") << "the run cut the file";
  close(held);  // the lock goes with the descriptor
  EXPECT_EQ(wait_status(run), 0);
  EXPECT_TRUE(files_in(shared.path()) == alone) << "not the run's own result files";
}

}  // namespace
