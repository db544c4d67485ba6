// The channel layer's system calls, built over the double: linked into the
// test program ahead of the records library, this object stands in for the
// library's own.
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <map>

#include "faults/system_double.h"

namespace faults {
namespace {

struct Planned {
  Fault fault;
  int seen = 0;
  bool spent = false;
};

std::vector<Planned> planned;
std::map<int, std::string> names;  // open descriptors and their file names

// The fault this call meets, if any. Every plan counts the calls it matches.
const Fault* hit(Call call, const std::string& name) {
  const Fault* met = nullptr;
  for (Planned& p : planned) {
    if (p.spent || p.fault.call != call || !name.ends_with(p.fault.file)) continue;
    if (++p.seen < p.fault.nth || met != nullptr) continue;
    p.spent = true;
    met = &p.fault;
  }
  if (met != nullptr && met->signal != 0) {
    ::kill(::getpid(), met->signal);
    return nullptr;
  }
  return met;
}

std::string name_of(int fd) {
  auto it = names.find(fd);
  return it == names.end() ? std::string() : it->second;
}

}  // namespace

void plan(std::vector<Fault> faults) {
  planned.clear();
  for (Fault& f : faults) planned.push_back({std::move(f)});
}

int open(const char* path, int flags, mode_t mode) {
  if (const Fault* f = hit(Call::open, path)) {
    errno = f->error;
    return -1;
  }
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) names[fd] = path;
  return fd;
}

ssize_t read(int fd, void* data, std::size_t size) {
  if (const Fault* f = hit(Call::read, name_of(fd))) {
    errno = f->error;
    return -1;
  }
  return ::read(fd, data, size);
}

ssize_t write(int fd, const void* data, std::size_t size) {
  if (const Fault* f = hit(Call::write, name_of(fd))) {
    if (f->put >= 0) return ::write(fd, data, std::min(size, static_cast<std::size_t>(f->put)));
    errno = f->error;
    return -1;
  }
  return ::write(fd, data, size);
}

int ftruncate(int fd, off_t length) {
  if (const Fault* f = hit(Call::ftruncate, name_of(fd))) {
    errno = f->error;
    return -1;
  }
  return ::ftruncate(fd, length);
}

int close(int fd) {
  const Fault* f = hit(Call::close, name_of(fd));
  names.erase(fd);
  const int done = ::close(fd);  // as Linux does, the descriptor goes even when close fails
  if (f == nullptr) return done;
  errno = f->error;
  return -1;
}

int isatty(int fd) { return ::isatty(fd); }

int fstat(int fd, struct stat* status) {
  if (const Fault* f = hit(Call::fstat, name_of(fd))) {
    errno = f->error;
    return -1;
  }
  return ::fstat(fd, status);
}

int flock(int fd, int operation) {
  if (const Fault* f = hit(Call::flock, name_of(fd))) {
    errno = f->error;
    return -1;
  }
  return ::flock(fd, operation);
}

}  // namespace faults

#define BENDOSCOPE_SYSTEM_CALL(name) ::faults::name
#include "records/system_calls.cpp"
