#pragma once
// Free-form and formatted output records.
//
//   records::write_list(12, {"Y min: ", y_min});
//   records::write_formatted(10, "(1x,8(1pe13.6,1x))", {a, b, c, d, e, f, g, h});
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "records/out_item.h"
#include "records/outcome.h"

namespace records {

Outcome write_list(int unit, std::initializer_list<OutItem> items, Handles handled = Handles::none,
                   Where where = Where::current());

Outcome write_formatted(int unit, std::string_view format, std::initializer_list<OutItem> items,
                        Handles handled = Handles::none, Where where = Where::current());

}  // namespace records
