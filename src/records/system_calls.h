#pragma once
// The one narrow place where the channel layer talks to the operating system,
// so that a test can make any of these calls fail.
#include <cstddef>

namespace records::sys {

int open_read(const char* path);   // -1 and errno on failure
int open_write(const char* path);  // created if absent, never cut here
int open_write_existing(const char* path);
long read(int fd, void* data, std::size_t size);
bool write_all(int fd, const char* data, std::size_t size);  // false and errno on failure
bool truncate(int fd, long length);
bool close(int fd);
bool is_terminal(int fd);

}  // namespace records::sys
