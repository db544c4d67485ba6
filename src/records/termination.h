#pragma once
// The ways a run ends. Each writes its report on standard error, settles the
// channels and exits with its status.
#include <string_view>

#include "records/locus.h"
#include "records/outcome.h"

namespace records {

// Status 0, all channels closed. The system's aborts end this way.
[[noreturn]] void plain_stop(Where where = Where::current());
// Status 0, all channels closed: the driver has returned.
[[noreturn]] void normal_end(Where where = Where::current());
// The message line of the internal-error report.
inline constexpr std::string_view end_not_handled = "Internal Error: EOF condition not handled-- END= tag needed";

// Status 3: a caller that handles errors met the end of its file.
// Channels are flushed (nothing written is lost) but not closed.
[[noreturn]] void internal_error_report(Where where = Where::current());

// Status 2: an outcome nobody handles. Closes the channels before the message line.
[[noreturn]] void error_report(Where where, const Locus& locus, std::string_view message);
// Status 1: memory for a record or a channel could not be obtained.
[[noreturn]] void memory_report(Where where = Where::current());

// Every exit goes through here. Tests and fuzz targets install a hook that
// throws RunEnded instead of leaving the process; it must not return.
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);
[[noreturn]] void end_process(int status);

struct RunEnded {
  int status;
};

}  // namespace records
