/*
 * Trims spaces, but not tabs, from message lines and joins them with newlines.
 */
#include "model/message_text.h"

namespace model {

std::string message_text(std::string_view line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(' ');
  return std::string(line.substr(first, last - first + 1));
}

std::string message_text(const structure::MessageLines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Tests the text so far, so leading blank lines vanish while later ones stay empty.
    if (!text.empty()) text += '\n';
    text += message_text(line);
  }
  return text;
}

}  // namespace model
