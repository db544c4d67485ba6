#pragma once
// The one narrow place where the channel layer talks to the operating system.
//
// Every call below goes through BENDOSCOPE_SYSTEM_CALL, which names the plain
// POSIX function. A test program builds system_calls.cpp a second time with
// that macro pointing at a double which fails any call on demand; its object
// then stands in for this one at link time (tests/faults).
#include <sys/stat.h>

#include <csignal>
#include <cstddef>

namespace records::sys {

int open_read(const char* path);   // -1 and errno on failure
int open_write(const char* path);  // created if absent, never cut here
int open_write_existing(const char* path);
// Never waits for a writer (a FIFO) or a device; a regular file reads as usual.
int open_read_nonblocking(const char* path);
bool file_status(int fd, struct stat& status);  // false and errno on failure
// An advisory lock on the whole file, held until the descriptor closes;
// waits while another process holds one. False and errno when the system
// refuses it (a file system without locks); an interrupted wait is made again.
bool lock_exclusive(int fd);
long read(int fd, void* data, std::size_t size);
bool write_all(int fd, const char* data, std::size_t size);  // false and errno on failure
bool truncate(int fd, long length);
bool close(int fd);
bool is_terminal(int fd);

// The start of a process.
bool is_open(int fd);
int open_null(int fd);  // the null device on exactly `fd`; -1 and errno on failure
void ignore_signal(int signal);

// Signals that end a process from outside wait while this lives, so that a
// file never stands cut but not yet rewritten.
class OutsideSignalsHeld {
 public:
  OutsideSignalsHeld();
  ~OutsideSignalsHeld();
  OutsideSignalsHeld(const OutsideSignalsHeld&) = delete;
  OutsideSignalsHeld& operator=(const OutsideSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace records::sys
