#pragma once
// A double of the system calls under the channel layer. It passes every call
// on to the system unless a planned fault matches it; the channel layer's own
// system_calls.cpp is built against it (system_calls_double.cpp).
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace faults {

enum class Call { open, read, write, ftruncate, close, fstat, flock };

struct Fault {
  Call call = Call::read;
  std::string file;  // the end of the name the call works on
  int nth = 1;       // the nth matching call is hit (1-based)
  int error = EIO;   // the call fails with this errno ...
  long put = -1;     // ... or, for a write, puts only this many bytes
  int signal = 0;    // ... or the process sends itself this signal, then the call goes on
};

// Faults of this process from now on; each hits once.
void plan(std::vector<Fault> faults);

int open(const char* path, int flags, mode_t mode);
ssize_t read(int fd, void* data, std::size_t size);
ssize_t write(int fd, const void* data, std::size_t size);
int ftruncate(int fd, off_t length);
int close(int fd);
int isatty(int fd);
int fstat(int fd, struct stat* status);
int flock(int fd, int operation);

}  // namespace faults
