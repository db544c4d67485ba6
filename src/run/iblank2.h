#pragma once
#include <cstdint>
#include <string_view>

namespace run {

// 1-based position of the last character of text[0, length) that is not a
// blank (code 32 only); 0 when there is none. A negative length counts as 0.
std::int32_t iblank2(std::string_view text, std::int32_t length);

}  // namespace run
