#pragma once
#include <array>

namespace structure {

// A crystal data file name as the run passes it: 80 characters, blank-padded.
using FileName = std::array<char, 80>;

}  // namespace structure
