#pragma once
// Result of every channel request, and the outcomes a caller declares it handles.
#include <string>

namespace records {

// no_memory never reaches a caller: the request that ran out ends the run with
// the memory report.
enum class Status : unsigned char { ok, error, end_of_file, no_memory };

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

// The line of this program's code that made a request, for the locus line of
// a report. Same use as std::source_location, which clang 14 cannot build.
class Where {
 public:
  static constexpr Where current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept {
    return Where(file, line);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr Where(const char* file, unsigned line) noexcept : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

}  // namespace records
