#pragma once
// The console messages of crystal_fh as lines of text: each line is the text
// of its free-form record without the record's leading blank, so that written
// as one text item it makes the same record.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/list_write.h"

namespace structure {

using MessageLines = std::vector<std::string>;

// The text of the record the items make, without its leading blank.
std::string list_line(std::initializer_list<records::OutItem> items);

// "Error: ", "Module     : CRYSTAL_FH", then the message line.
MessageLines error_message(std::initializer_list<records::OutItem> message);
MessageLines newer_version_warning();
MessageLines energy_out_of_range_message(double energy);
MessageLines ratio_warning(double ratio);

}  // namespace structure
