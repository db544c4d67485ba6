#pragma once
// Inside the channel layer: the fixed table of channels and the helpers that
// every request uses to reach a channel and to settle its outcome.
#include <optional>
#include <string>
#include <string_view>

#include "records/line_source.h"
#include "records/locus.h"
#include "records/outcome.h"

namespace records::detail {

inline constexpr int max_channels = 16;

enum class Mode : unsigned char { closed, read, write };

struct Channel {
  int unit = 0;
  Mode mode = Mode::closed;
  int fd = -1;
  bool has_file = false;  // the console has none
  std::string name;       // as opened, trailing blanks removed
  // Output side.
  bool cut_done = false;     // old content dropped at the first write
  bool to_terminal = false;  // records go out at once
  std::string held;          // records not yet written out
  // Input side.
  LineSource input;
};

// The open channel of that number, or nullptr. The console is always open.
Channel* find(int unit);

Locus locus_of(const Channel& channel);
Locus locus_of_unit(int unit);

// Returns the outcome to a caller that handles it; otherwise ends the run with
// the error report at the caller's line.
Outcome settle(Outcome outcome, Handles handled, Where where, const Locus& locus);

// Appends one record (the line feed is added) to the channel's output.
Outcome emit_record(int unit, std::string_view text, Handles handled, Where where);

// For the ends of a run. A write that fails while records are written out is
// told back with the channel it failed on; the others are still settled.
struct WriteFailure {
  int unit = 0;
  std::string name;  // empty for the console
  int error = 0;     // errno
};
std::optional<WriteFailure> flush_all();
std::optional<WriteFailure> close_all();

std::string_view trim_trailing_blanks(std::string_view name) noexcept;

}  // namespace records::detail
