#pragma once
// Result of every channel request, and the outcomes a caller declares it handles.
#include <source_location>
#include <string>

namespace records {

enum class Status : unsigned char { ok, error, end_of_file };

struct Outcome {
  Status status = Status::ok;
  std::string message;  // set for Status::error

  explicit operator bool() const noexcept { return status == Status::ok; }
  bool is_error() const noexcept { return status == Status::error; }
  bool is_end_of_file() const noexcept { return status == Status::end_of_file; }
};

// Which non-ok outcomes the caller takes back itself. An outcome it does not
// handle ends the run with the error report, at the caller's line.
enum class Handles : unsigned char { none = 0, error = 1, end_of_file = 2, both = 3 };

constexpr bool handles(Handles set, Status s) noexcept {
  return (s == Status::error && (static_cast<unsigned>(set) & 1U)) ||
         (s == Status::end_of_file && (static_cast<unsigned>(set) & 2U));
}

using Where = std::source_location;

}  // namespace records
