/*
 * Wraps the POSIX calls for files, descriptors and signals, leaving errno for the caller to read
 * after a failure. Opening, locking, reading, writing and truncating start again when a signal
 * interrupts them, so callers do not see EINTR from these.
 */
#include "records/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <initializer_list>

#ifndef BENDOSCOPE_SYSTEM_CALL
// The leading :: matters: inside this namespace a bare read or close would name the wrapper itself
// and recurse.
#define BENDOSCOPE_SYSTEM_CALL(name) ::name
#endif

namespace records::sys {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = BENDOSCOPE_SYSTEM_CALL(open)(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int open_read(const char* path) { return open_retrying(path, O_RDONLY); }

int open_write(const char* path) { return open_retrying(path, O_WRONLY | O_CREAT, 0666); }

int open_write_existing(const char* path) { return open_retrying(path, O_WRONLY); }

int open_read_nonblocking(const char* path) { return open_retrying(path, O_RDONLY | O_NONBLOCK); }

bool file_status(int fd, struct stat& status) { return BENDOSCOPE_SYSTEM_CALL(fstat)(fd, &status) == 0; }

bool lock_exclusive(int fd) {
  int done;
  do done = BENDOSCOPE_SYSTEM_CALL(flock)(fd, LOCK_EX);
  while (done != 0 && errno == EINTR);
  return done == 0;
}

long read(int fd, void* data, std::size_t size) {
  ssize_t got;
  do got = BENDOSCOPE_SYSTEM_CALL(read)(fd, data, size);
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

// One write may take only part of the data: if 4 of 10 bytes go out, the next pass offers the
// remaining 6. After a failure, part may already be written.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = BENDOSCOPE_SYSTEM_CALL(write)(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool truncate(int fd, long length) {
  int done;
  do done = BENDOSCOPE_SYSTEM_CALL(ftruncate)(fd, length);
  while (done != 0 && errno == EINTR);
  return done == 0;
}

// Linux has released the descriptor even when close is interrupted.
bool close(int fd) { return BENDOSCOPE_SYSTEM_CALL(close)(fd) == 0 || errno == EINTR; }

bool is_terminal(int fd) { return BENDOSCOPE_SYSTEM_CALL(isatty)(fd) == 1; }

// Only EBADF proves the descriptor closed; another fcntl error still counts as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int open_null(int fd) {
  // Lower descriptors are open, so the lowest free one is `fd` itself.
  const int got = open_retrying("/dev/null", O_RDWR);
  if (got < 0 || got == fd) return got;
  // The device landed on another number, so it is duplicated onto fd and the spare descriptor
  // given back.
  const int moved = ::dup2(got, fd);
  BENDOSCOPE_SYSTEM_CALL(close)(got);
  return moved;
}

void ignore_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Saves the previous mask in before_, so nested holders each restore what they found. Blocked
// signals stay pending until the mask lets them through.
OutsideSignalsHeld::OutsideSignalsHeld() {
  sigset_t held;
  sigfillset(&held);
  // Faults of the program's own instructions must still stop it where they happen.
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, own);
  ::sigprocmask(SIG_BLOCK, &held, &before_);
}

OutsideSignalsHeld::~OutsideSignalsHeld() {
  const int error = errno;  // the outcome of the calls made meanwhile
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  // Restored last, so the sigprocmask call cannot replace the errno a caller is about to read.
  errno = error;
}

}  // namespace records::sys
