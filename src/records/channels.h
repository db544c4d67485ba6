#pragma once
// The channel table: numbered streams of a run. 6 is the console (standard output).
#include <string_view>

#include "records/outcome.h"

namespace records {

inline constexpr int console_unit = 6;

// Opens an existing file for reading. Trailing blanks of the name are dropped.
Outcome open_for_reading(int unit, std::string_view name, Handles handled = Handles::none,
                         Where where = Where::current());

// Opens a file for writing, creating it if absent. Its old content is cut at the
// end of the first write request, so a file the run never writes keeps it. From
// that cut to its close the file holds an advisory lock (flock): a second
// process writing the same file waits at its own first write.
Outcome open_for_writing(int unit, std::string_view name, Handles handled = Handles::none,
                         Where where = Where::current());

// Writes out what is held for the channel and closes it. Closing a channel
// that is not open does nothing.
Outcome close(int unit, Handles handled = Handles::none, Where where = Where::current());

bool is_open(int unit);

}  // namespace records
