#pragma once
// Free-form text of the numbers of an output list: no blanks around them, as
// wide as the value needs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/complex_value.h"

namespace records::detail {

// Widest real: "-0.0000012345678901234567" (25); a complex holds two and "(,)".
inline constexpr std::size_t max_real_text = 25;
inline constexpr std::size_t max_number_text = 2 * max_real_text + 3;

struct NumberText {
  std::array<char, max_number_text> chars{};
  std::size_t size = 0;
  std::string_view view() const noexcept { return {chars.data(), size}; }
};

NumberText integer_text(std::int32_t value);
// Shortest digits that read back as the same double, laid out by their exponent.
NumberText real_text(double value);
// "(re,im)", each part as real_text writes it.
NumberText complex_text(Complex value);

}  // namespace records::detail
