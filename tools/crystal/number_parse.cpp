/*
 * Reads a number from text with std::from_chars and accepts it only if the parse ends at the last
 * character, so "5x" and "5 " both fail. Failure is an empty optional.
 */
#include "number_parse.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace crystal_tool {
namespace {

// from_chars takes no leading '+', which people do write.
bool drop_plus(std::string_view& text) {
  if (text.empty() || text.front() != '+') return true;
  text.remove_prefix(1);
  // Refuses "+-5": with the plus gone, from_chars would read the rest as -5.
  return text.empty() || text.front() != '-';
}

template <typename T>
std::optional<T> parse_whole(std::string_view text) {
  if (!drop_plus(text) || text.empty()) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_finite_double(std::string_view text) {
  const std::optional<double> value = parse_whole<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<int> parse_int(std::string_view text) { return parse_whole<int>(text); }

}  // namespace crystal_tool
