/*
 * Builds the console messages line by line, passing every line through list_line so that numbers
 * take the free-form record layout too.
 */
#include "structure/message_lines.h"

#include <cstdint>
#include <span>

#include "records/list_text.h"
#include "structure/messages.h"

namespace structure {

std::string list_line(std::initializer_list<records::OutItem> items) {
  std::string record;
  records::append_list_record(std::span<const records::OutItem>(items.begin(), items.size()), record);
  // Exactly one character goes, whatever it is; an empty record stays empty.
  return record.erase(0, 1);
}

MessageLines error_message(std::initializer_list<records::OutItem> message) {
  return {list_line({messages::error}), list_line({messages::module}), list_line(message)};
}

MessageLines newer_version_warning() {
  return {list_line({messages::warning}), list_line({messages::module}), list_line({messages::newer_version})};
}

MessageLines energy_out_of_range_message(double energy) {
  MessageLines lines = error_message({messages::energy_out_of_range, energy});
  // Fourth line, after the two heading lines and the energy: the flag is always -1.
  lines.push_back(list_line({messages::error_flag, std::int32_t{-1}}));
  return lines;
}

// Unlike the other messages, these three lines carry no severity or module heading.
MessageLines ratio_warning(double ratio) {
  return {list_line({messages::ratio_too_large}), list_line({messages::ratio_value, ratio}),
          list_line({messages::ratio_fit_may_fail})};
}

}  // namespace structure
