#pragma once
// A whole file read into memory for the library, straight from the system:
// no channel is taken, nothing ends the process. Only a regular file of at
// most `limit` bytes is read; anything else is refused before its first read,
// so a FIFO without a writer or a device never blocks the caller.
#include <cstddef>
#include <string>

namespace records {

struct WholeFile {
  enum class Fault : unsigned char {
    none,
    open,         // the file cannot be opened; `error` holds errno
    not_regular,  // a folder, a FIFO, a device, a socket; `kind` names it
    too_big,      // over the limit; `size` holds its size (0 when it grew while being read)
    read,         // a read failed; `error` holds errno
  } fault = Fault::none;
  std::string text;
  int error = 0;
  const char* kind = "";
  long long size = 0;
};

WholeFile read_whole_file(const std::string& path, std::size_t limit);

}  // namespace records
