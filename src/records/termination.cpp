#include "records/termination.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "records/channel_table.h"
#include "records/system_calls.h"

namespace records {
namespace {

ExitHook exit_hook = nullptr;
bool in_report = false;

constexpr std::string_view trace_line = "No call trace is available.";

// One line of a report, built without taking memory: the memory report needs
// that, and a locus must be built before closing frees the channel's name.
// Names of open files are shorter than the system's path limit.
class ReportLine {
 public:
  ReportLine& operator<<(std::string_view text) {
    const std::size_t taken = std::min(text.size(), sizeof text_ - 1 - size_);
    std::memcpy(text_ + size_, text.data(), taken);
    size_ += taken;
    return *this;
  }
  ReportLine& operator<<(long number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // A failure while a report is being produced ends the process at once.
  void write() {
    text_[size_] = '\n';
    if (!sys::write_all(2, text_, size_ + 1)) end_process(4);
  }

 private:
  char text_[8192];
  std::size_t size_ = 0;
};

void report_line(std::string_view text) { (ReportLine() << text).write(); }

void build_locus(ReportLine& line, const Where& where, const Locus& locus) {
  line << "At line " << static_cast<long>(where.line()) << " of file " << where.file_name();
  switch (locus.kind) {
    case Locus::Kind::unit_with_file:
      line << " (Unit " << static_cast<long>(locus.unit) << " \"" << locus.file << "\")";
      break;
    case Locus::Kind::unit:
      line << " (Unit " << static_cast<long>(locus.unit) << ")";
      break;
    case Locus::Kind::open_file:
      line << " file: \"" << locus.file << "\"";
      break;
    case Locus::Kind::none:
      break;
  }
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
  // The locus may point into a channel's own name, and the message into a
  // channel's outcome: both are built before the channels close.
  ReportLine locus_text;
  build_locus(locus_text, where, locus);
  ReportLine message_text;
  message_text << "Program runtime error: " << message;
  begin_report();
  locus_text.write();
  report_line(trace_line);
  // A file the closing refuses too (a file-size limit refuses every file beyond it) takes
  // nothing from this report: standard error still takes its message, and the status is 2.
  // Only a report that standard error refuses ends with 4.
  detail::close_all();
  message_text.write();
  end_process(2);
}

void internal_error_report(Where where) {
  begin_report();
  // Nothing written so far may be lost, but the channels stay open.
  if (detail::flush_all()) end_process(4);
  ReportLine locus_text;
  build_locus(locus_text, where, {});
  locus_text.write();
  report_line(trace_line);
  report_line(end_not_handled);
  end_process(3);
}

void memory_report(Where where, const Locus& locus) {
  ReportLine locus_text;
  build_locus(locus_text, where, locus);
  begin_report();
  detail::close_all();  // as in error_report: a refused file does not silence the report
  locus_text.write();
  report_line(trace_line);
  ReportLine system_text;
  (system_text << "Operating system error: " << std::strerror(ENOMEM)).write();
  report_line("Memory allocation failed");
  end_process(1);
}

}  // namespace records
