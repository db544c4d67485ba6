#pragma once
// Replaces a file whole or not at all: the text goes to a fresh file in the
// same folder, which is renamed over the target only once it is complete.
#include <string>
#include <string_view>

namespace crystal_tool {

// Returns an empty string on success, else "cannot write PATH: reason".
// A symbolic link is followed: the file it points to is replaced and the link
// stays. A path that exists and is not a regular file (a device, a folder, a
// FIFO) is refused untouched. On failure, and when SIGINT, SIGTERM or SIGHUP
// ends the program during the write, no temporary file is left behind; a
// file-size limit makes the write fail instead of ending the program.
std::string write_atomically(const std::string& path, std::string_view text);

}  // namespace crystal_tool
