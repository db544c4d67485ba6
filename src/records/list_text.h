#pragma once
// The text of a free-form output record, built without a channel.
#include <span>
#include <string>

#include "records/out_item.h"

namespace records {

// Appends the record the items make: a leading blank, items parted by one
// blank except two texts in a row. False, with the record cut short, when it
// would pass the longest record a channel takes.
bool append_list_record(std::span<const OutItem> items, std::string& record);

}  // namespace records
