/*
 * Reads a file only after its status shows a regular file within the limit, and otherwise records
 * the first obstacle in fault with the detail that belongs to it. The open is non-blocking so that
 * the type can be checked even on a FIFO without a writer.
 */
#include "records/whole_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "records/system_calls.h"

namespace records {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Up to `limit` + 1 bytes: one more tells that the file is longer.
bool read_all(int fd, std::string& text, std::size_t limit, int& error) {
  constexpr std::size_t chunk = 1 << 16;
  // At exactly the limit one more read is needed: with 1048576 bytes allowed, a file of that size
  // fills 16 full chunks, and the 17th read must return 0 to show its end.
  while (text.size() <= limit) {
    const std::size_t had = text.size();
    text.resize(had + chunk);
    const long got = sys::read(fd, text.data() + had, chunk);
    text.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got == 0) return true;
    if (got < 0) {
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

WholeFile read_whole_file(const std::string& path, std::size_t limit) {
  WholeFile f;
  const int fd = sys::open_read_nonblocking(path.c_str());
  if (fd < 0) {
    f.fault = WholeFile::Fault::open;
    f.error = errno;
    return f;
  }
  struct stat status {};
  if (!sys::file_status(fd, status)) {
    f.fault = WholeFile::Fault::read;
    f.error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    f.fault = WholeFile::Fault::not_regular;
    f.kind = kind_of(status.st_mode);
  } else if (static_cast<unsigned long long>(status.st_size) > limit) {
    f.fault = WholeFile::Fault::too_big;
    f.size = status.st_size;
  } else if (!read_all(fd, f.text, limit, f.error)) {
    f.fault = WholeFile::Fault::read;
  } else if (f.text.size() > limit) {
    f.fault = WholeFile::Fault::too_big;  // it grew while being read
  }
  sys::close(fd);
  // A part read before a failure or an overrun is not handed out as content.
  if (f.fault != WholeFile::Fault::none) f.text.clear();
  return f;
}

}  // namespace records
