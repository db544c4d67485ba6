#include "atomic_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace crystal_tool {
namespace {

namespace fs = std::filesystem;

std::string fault(const std::string& path, int error) { return "cannot write " + path + ": " + std::strerror(error); }

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The temporary file's name, for the signal handler: a handler can reach
// nothing but static storage.
char temp_name[4096];
volatile sig_atomic_t temp_exists = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_end(int signal_number) {
  if (temp_exists != 0) ::unlink(temp_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// For the time of one write: the ending signals remove the temporary file
// before they end the program, and a file-size limit fails the write (EFBIG)
// instead of ending it. The caller's dispositions come back afterwards.
class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction remove {};
    remove.sa_handler = remove_temp_and_end;
    sigemptyset(&remove.sa_mask);
    for (int s : ending_signals) sigaddset(&remove.sa_mask, s);
    // A signal the caller ignores (SIGHUP under nohup) stays ignored.
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      ::sigaction(ending_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) ::sigaction(ending_signals[i], &remove, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &saved_size_);
  }
  ~SignalGuard() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) ::sigaction(ending_signals[i], &saved_[i], nullptr);
    ::sigaction(SIGXFSZ, &saved_size_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Holds the ending signals off while the temporary file comes or goes, so
  // that the handler never sees a name without its file or a file without its name.
  static void hold(bool on) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : ending_signals) sigaddset(&set, s);
    ::sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }

 private:
  struct sigaction saved_[std::size(ending_signals)]{};
  struct sigaction saved_size_ {};
};

// The file a path names, through any chain of symbolic links; a dangling
// link gives the path where its target will be made.
std::string resolved(const std::string& path, int& error) {
  fs::path current(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (!fs::is_symlink(status)) return current.string();
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) {
      error = ec.value();
      return {};
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  error = ELOOP;
  return {};
}

}  // namespace

std::string write_atomically(const std::string& path, std::string_view text) {
  int error = 0;
  const std::string target = resolved(path, error);
  if (target.empty()) return fault(path, error);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return "cannot write " + path + ": it exists and is not a regular file; nothing was written";

  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  const std::string pattern = (folder / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
  if (pattern.size() >= sizeof temp_name) return fault(path, ENAMETOOLONG);

  const SignalGuard guard;
  SignalGuard::hold(true);
  std::memcpy(temp_name, pattern.c_str(), pattern.size() + 1);
  const int fd = ::mkstemp(temp_name);
  error = errno;
  temp_exists = fd >= 0 ? 1 : 0;
  SignalGuard::hold(false);
  if (fd < 0) return fault(path, error);

  // mkstemp makes the file private; give it the mode an ordinary new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text);
  error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  SignalGuard::hold(true);
  if (ok && std::rename(temp_name, target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(temp_name);
  temp_exists = 0;
  SignalGuard::hold(false);
  if (!ok) return fault(path, error != 0 ? error : EIO);
  return {};
}

}  // namespace crystal_tool
