/*
 * Cuts a stream of bytes into lines, keeping the bytes not yet handed out as a window from begin_
 * to size_ over data_. next_record() looks for a line feed in that window and calls fill() when it
 * is used up. A line found whole is returned as a view into the window; only one that crosses a
 * refill is copied, into long_record_. Attached text takes the same path as a window that is full
 * from the start.
 */
#include "records/line_source.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>

#include "records/system_calls.h"

namespace records::detail {

void LineSource::attach(int fd) {
  if (fd >= 0 && !buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  data_ = buffer_.get();
  text_ = false;
  fd_ = fd;
  end_ = false;
  error_ = 0;
  begin_ = size_ = 0;
  long_record_.clear();
  record_ = {};
  records_ = 0;
}

// detach() leaves fd_ at -1, which makes fill() report the end once the text is used up.
void LineSource::attach_text(std::string_view text) {
  detach();
  data_ = text.data();
  size_ = text.size();
  text_ = true;
}

void LineSource::detach() noexcept {
  fd_ = -1;
  data_ = nullptr;
  text_ = false;
  end_ = false;
  error_ = 0;
  begin_ = size_ = 0;
  long_record_.clear();
  record_ = {};
  records_ = 0;
  buffer_.reset();
}

bool LineSource::fill() {
  begin_ = 0;
  size_ = 0;
  if (text_) data_ = nullptr;  // the text was the only fill
  if (fd_ < 0) return false;
  long got = sys::read(fd_, buffer_.get(), buffer_size);
  if (got < 0) {
    error_ = errno;
    return false;
  }
  size_ = static_cast<std::size_t>(got);
  return got > 0;
}

// A record too long for the memory left is told as such; the request it
// belongs to ends the run with the memory report.
Outcome LineSource::next_record() try {
  if (end_) return {Status::end_of_file, {}};
  long_record_.clear();
  bool crossed = false;
  for (;;) {
    if (begin_ == size_ && !fill()) {
      if (error_ != 0) return {Status::error, std::strerror(error_)};
      end_ = true;
      // crossed is set only after at least one byte was copied, so input that ends in a line feed
      // gives no extra empty record.
      if (!crossed) return {Status::end_of_file, {}};
      break;  // a last line without a line feed is still a record
    }
    const char* start = data_ + begin_;
    const void* nl = std::memchr(start, '\n', size_ - begin_);
    if (nl != nullptr) {
      std::size_t len = static_cast<const char*>(nl) - start;
      begin_ += len + 1;
      if (!crossed) {
        record_ = std::string_view(start, len);
        if (!record_.empty() && record_.back() == '\r') record_.remove_suffix(1);
        ++records_;
        return {};
      }
      long_record_.append(start, len);
      break;
    }
    long_record_.append(start, size_ - begin_);
    begin_ = size_;
    crossed = true;
  }
  // The carriage return is cut only after joining, as it may end one fill while the line feed
  // starts the next.
  record_ = long_record_;
  if (!record_.empty() && record_.back() == '\r') record_.remove_suffix(1);
  ++records_;
  return {};
} catch (const std::bad_alloc&) {
  long_record_ = std::string();
  record_ = {};
  return {Status::no_memory, {}};
}

}  // namespace records::detail
