#pragma once
// A short structure name for each crystal xraylib knows, for --list: the
// names alone hide that "Iron" is fcc gamma-Fe, not room-temperature iron.
#include <string_view>

namespace crystal_tool {

// Empty for a crystal not in the tool's list (a newer xraylib).
std::string_view structure_name(std::string_view crystal);

}  // namespace crystal_tool
