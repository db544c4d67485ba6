#pragma once
// Replaces a file whole or not at all: the text goes to a fresh file in the
// same folder, which is renamed over the target only once it is complete.
#include <string>
#include <string_view>

namespace crystal_tool {

// Returns an empty string on success, else "cannot write PATH: reason".
// On failure neither the target nor a temporary file is left changed or behind.
std::string write_atomically(const std::string& path, std::string_view text);

}  // namespace crystal_tool
