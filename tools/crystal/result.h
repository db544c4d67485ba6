#pragma once
// A value or the one-line reason there is none.
#include <optional>
#include <string>
#include <utility>

namespace crystal_tool {

template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;  // set when value is empty

  static Result failure(std::string message) { return Result{std::nullopt, std::move(message)}; }
  explicit operator bool() const noexcept { return value.has_value(); }
};

}  // namespace crystal_tool
