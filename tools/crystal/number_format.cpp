/*
 * Writes doubles through std::to_chars, which ignores the locale, into a stack buffer;
 * append_number extends the caller's string and number_text starts a fresh one.
 */
#include "number_format.h"

#include <array>
#include <charconv>

namespace crystal_tool {

void append_number(std::string& text, double value) {
  std::array<char, 32> digits;  // the longest shortest form, "-2.2250738585072014e-308", has 24
  const std::to_chars_result r = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  text.append(digits.data(), r.ptr);
}

std::string number_text(double value) {
  std::string text;
  append_number(text, value);
  return text;
}

}  // namespace crystal_tool
