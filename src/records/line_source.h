#pragma once
// Buffered record reader over a file descriptor: one record is one line,
// without its line feed or a carriage return just before it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "records/outcome.h"

namespace records::detail {

class LineSource {
 public:
  void attach(int fd);
  // Records over text the caller owns and keeps alive; no system call is made.
  void attach_text(std::string_view text);
  void detach() noexcept;

  // Moves to the next record. end_of_file once no byte is left, and from then
  // on for good; error (with the system's text) if the read itself fails.
  Outcome next_record();
  // The current record; valid until the next call of next_record().
  std::string_view record() const noexcept { return record_; }
  bool at_end() const noexcept { return end_; }
  // Records moved to since the last attach: the 1-based number of the current one.
  std::size_t record_number() const noexcept { return records_; }

 private:
  bool fill();  // false at end of file or on error (error_ set)

  int fd_ = -1;
  bool end_ = false;
  int error_ = 0;
  static constexpr std::size_t buffer_size = 1 << 16;
  std::unique_ptr<char[]> buffer_;  // taken when a file is attached
  const char* data_ = nullptr;      // buffer_, or the attached text
  bool text_ = false;               // attached text: one fill, the whole of it
  std::size_t begin_ = 0;
  std::size_t size_ = 0;
  std::string long_record_;  // a record that crosses buffer refills
  std::string_view record_;
  std::size_t records_ = 0;
};

}  // namespace records::detail
