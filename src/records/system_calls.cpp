#include "records/system_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace records::sys {

int open_read(const char* path) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int open_write(const char* path) {
  int fd;
  do fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int open_write_existing(const char* path) {
  int fd;
  do fd = ::open(path, O_WRONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

long read(int fd, void* data, std::size_t size) {
  ssize_t got;
  do got = ::read(fd, data, size);
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool truncate(int fd, long length) { return ::ftruncate(fd, length) == 0; }

bool close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace records::sys
