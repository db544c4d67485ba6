#pragma once
// The text of a crystal data file (format version 2.3, type 1) for one reflection.
#include <string>
#include <string_view>

#include "reflection_model.h"

namespace crystal_tool {

// source: how the data were made, for the title line.
std::string crystal_file_text(const Reflection& reflection, std::string_view source);

}  // namespace crystal_tool
