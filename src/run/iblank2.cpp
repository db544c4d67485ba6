/*
 * Walks back from the shorter of length and text size: "ab  " with length 3 gives 2.
 */
#include "run/iblank2.h"

namespace run {

std::int32_t iblank2(std::string_view text, std::int32_t length) {
  if (length <= 0) return 0;
  auto last = static_cast<std::int32_t>(text.size() < static_cast<std::size_t>(length) ? text.size() : length);
  while (last > 0 && text[static_cast<std::size_t>(last - 1)] == ' ') --last;
  return last;
}

}  // namespace run
