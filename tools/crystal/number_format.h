#pragma once
// Shortest decimal text that reads back as the same double.
#include <string>

namespace crystal_tool {

void append_number(std::string& text, double value);
std::string number_text(double value);

}  // namespace crystal_tool
