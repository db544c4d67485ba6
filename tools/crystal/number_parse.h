#pragma once
// Numbers from the command line and the shipped tables: the whole text must be
// the number.
#include <optional>
#include <string_view>

namespace crystal_tool {

// Infinities and not-a-numbers are refused.
std::optional<double> parse_finite_double(std::string_view text);
std::optional<int> parse_int(std::string_view text);

}  // namespace crystal_tool
