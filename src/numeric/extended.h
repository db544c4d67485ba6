#pragma once
// Each formula runs on extended intermediates and is rounded to double once,
// when its result is stored in its name; elementary functions stay on doubles.

namespace numeric {

using ld = long double;

constexpr double stored(ld value) noexcept { return static_cast<double>(value); }

}  // namespace numeric
