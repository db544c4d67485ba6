#pragma once
// bendoscope-crystal as a function: arguments in, exit status out.
#include <ostream>
#include <span>
#include <string>

#include "element_tables.h"

namespace crystal_tool {

inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;     // the file could not be made
inline constexpr int status_bad_usage = 2;  // the command line is wrong

inline constexpr const char* tool_version = "1.1";

// args excludes the program name. Messages are single lines on err.
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                const ElementTables& tables = shipped_tables());

}  // namespace crystal_tool
