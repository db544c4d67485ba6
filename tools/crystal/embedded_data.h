#pragma once
// Texts of the files in tools/data, compiled into the program so that it
// needs nothing beside itself at run time.
#include <string_view>

namespace crystal_tool {

std::string_view form_factor_file_text();
std::string_view debye_waller_file_text();

}  // namespace crystal_tool
