#pragma once
// A message of the program as the library hands it back: its lines, each
// without the blanks around it, parted by '\n'.
#include <string>
#include <string_view>

#include "structure/message_lines.h"

namespace model {

std::string message_text(const structure::MessageLines& lines);
std::string message_text(std::string_view line);

}  // namespace model
