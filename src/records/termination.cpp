/*
 * Ends the run with a status that tells how it went, writing report lines straight to descriptor 2
 * rather than through a channel. Reports pass begin_report, close or flush the channels and leave
 * through end_process; a failure on the way turns the status into 4. Normal ends close the
 * channels first and become an error report when a held record is refused.
 */
#include "records/termination.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "records/channel_table.h"
#include "records/system_calls.h"

namespace records {
namespace {

ExitHook exit_hook = nullptr;
bool in_report = false;

constexpr std::string_view trace_line = "No call trace is available.";

// A failure while a report is being produced ends the process at once.
void report_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  if (!sys::write_all(2, line.data(), line.size())) end_process(4);
}

std::string locus_line(const Where& where, const Locus& locus) {
  std::string line = "At line ";
  // A 32-bit line number has at most 10 digits, so the conversion cannot run out of room.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, where.line());
  (void)ec;
  line.append(digits, end);
  line += " of file ";
  line += where.file_name();
  switch (locus.kind) {
    case Locus::Kind::unit_with_file:
      line += " (Unit " + std::to_string(locus.unit) + " \"" + std::string(locus.file) + "\")";
      break;
    case Locus::Kind::unit:
      line += " (Unit " + std::to_string(locus.unit) + ")";
      break;
    case Locus::Kind::open_file:
      line += " file: \"" + std::string(locus.file) + "\"";
      break;
    case Locus::Kind::none:
      break;
  }
  return line;
}

// A report requested while another is under way ends with status 4, so reports cannot recurse.
void begin_report() {
  if (in_report) end_process(4);
  in_report = true;
}

Locus locus_of(const detail::WriteFailure& failure) {
  if (failure.name.empty()) return {Locus::Kind::unit, failure.unit, {}};
  return {Locus::Kind::unit_with_file, failure.unit, failure.name};
}

[[noreturn]] void stop_with_channels_closed(Where where) {
  // Records still held are written out now: a refusal here is a refused write.
  if (auto failure = detail::close_all()) error_report(where, locus_of(*failure), std::strerror(failure->error));
  end_process(0);
}

}  // namespace

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void end_process(int status) {
  // A hook leaves by throwing, so the process may live on; a flag left set would make its next
  // report look nested.
  in_report = false;
  if (exit_hook != nullptr) exit_hook(status);
  // _Exit runs no destructors or atexit handlers, so whatever the channels still hold must be
  // written before this call.
  std::_Exit(status);
}

void plain_stop(Where where) { stop_with_channels_closed(where); }

void normal_end(Where where) { stop_with_channels_closed(where); }

void error_report(Where where, const Locus& locus, std::string_view message) {
  // The locus may point into a channel's own name, which closing frees.
  std::string locus_text = locus_line(where, locus);
  std::string message_text = "Program runtime error: " + std::string(message);
  begin_report();
  report_line(locus_text);
  report_line(trace_line);
  // Two lines are already out when the channels close; if closing fails, the message line is left
  // out and 4 replaces 2.
  if (detail::close_all()) end_process(4);
  report_line(message_text);
  end_process(2);
}

void internal_error_report(Where where) {
  begin_report();
  // Nothing written so far may be lost, but the channels stay open.
  if (detail::flush_all()) end_process(4);
  report_line(locus_line(where, {}));
  report_line(trace_line);
  report_line(end_not_handled);
  end_process(3);
}

void memory_report(Where where) {
  begin_report();
  if (detail::close_all()) end_process(4);
  report_line(locus_line(where, {}));
  report_line(trace_line);
  report_line("Operating system error: " + std::string(std::strerror(ENOMEM)));
  report_line("Memory allocation failed");
  end_process(1);
}

}  // namespace records
