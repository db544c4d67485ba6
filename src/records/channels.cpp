#include "records/channels.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "records/channel_table.h"
#include "records/system_calls.h"
#include "records/termination.h"

namespace records::detail {
namespace {

constexpr std::size_t flush_threshold = 1 << 16;

std::array<Channel, max_channels> table;
Channel console;

std::string system_text(int error) { return std::strerror(error); }

Channel* free_slot() {
  for (Channel& c : table)
    if (c.mode == Mode::closed) return &c;
  return nullptr;
}

bool write_out(Channel& c) {
  if (c.held.empty()) return true;
  bool ok;
  if (c.cut_done) {
    ok = sys::write_all(c.fd, c.held.data(), c.held.size());
  } else {
    // Another run writing the same file holds it from its own first write to
    // its close: this one waits, so the file is always one run's. The lock is
    // advisory; where the system refuses it the file is written all the same.
    if (c.has_file) (void)sys::lock_exclusive(c.fd);
    // What an earlier run left goes when this run's first bytes reach the file,
    // and a run stopped in between would leave it empty. Files that cannot be
    // cut (devices, pipes) are written as they are.
    sys::OutsideSignalsHeld held;
    ok = (sys::truncate(c.fd, 0) || errno == EINVAL) && sys::write_all(c.fd, c.held.data(), c.held.size());
    c.cut_done = true;
  }
  c.held.clear();
  return ok;
}

// False with errno set when the records or the close were refused.
bool close_channel(Channel& c) {
  int error = 0;
  if (c.mode == Mode::write && !write_out(c)) error = errno;
  if (c.fd >= 0 && !sys::close(c.fd) && error == 0) error = errno;
  c.input.detach();
  c.held.clear();
  c.held.shrink_to_fit();
  c.mode = Mode::closed;
  c.fd = -1;
  c.name.clear();
  c.has_file = false;
  c.cut_done = false;
  errno = error;
  return error == 0;
}

Channel& console_channel() {
  if (console.mode == Mode::closed && console.fd == -1 && console.unit == 0) {
    console.unit = console_unit;
    console.mode = Mode::write;
    console.fd = 1;
    console.cut_done = true;  // never truncate standard output
    console.to_terminal = sys::is_terminal(1);
  }
  return console;
}

}  // namespace

std::string_view trim_trailing_blanks(std::string_view name) noexcept {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

Channel* find(int unit) {
  if (unit == console_unit) {
    Channel& c = console_channel();
    return c.mode == Mode::closed ? nullptr : &c;
  }
  for (Channel& c : table)
    if (c.mode != Mode::closed && c.unit == unit) return &c;
  return nullptr;
}

Locus locus_of(const Channel& channel) {
  if (channel.has_file) return {Locus::Kind::unit_with_file, channel.unit, channel.name};
  return {Locus::Kind::unit, channel.unit, {}};
}

Locus locus_of_unit(int unit) {
  if (const Channel* c = find(unit)) return locus_of(*c);
  return {Locus::Kind::unit, unit, {}};
}

Outcome settle(Outcome outcome, Handles handled, Where where, const Locus& locus) {
  if (outcome.status == Status::ok || handles(handled, outcome.status)) return outcome;
  if (outcome.status == Status::no_memory) memory_report(where, locus);
  // A caller that takes errors back also gets the end of its file back.
  if (outcome.status == Status::end_of_file && handles(handled, Status::error)) return outcome;
  error_report(where, locus, outcome.status == Status::end_of_file ? std::string_view("End of file") : outcome.message);
}

Outcome emit_record(int unit, std::string_view text, Handles handled, Where where) {
  Channel* c = find(unit);
  if (c == nullptr)
    return settle({Status::error, "Channel " + std::to_string(unit) + " is not open"}, handled, where,
                  {Locus::Kind::unit, unit, {}});
  if (c->mode != Mode::write)
    return settle({Status::error, "Cannot write to file opened for READ"}, handled, where, locus_of(*c));
  try {
    c->held.append(text);
    c->held.push_back('\n');
  } catch (const std::bad_alloc&) {
    return settle({Status::no_memory, {}}, handled, where, locus_of(*c));
  }
  if (c->to_terminal || c->held.size() >= flush_threshold) {
    if (!write_out(*c)) return settle({Status::error, system_text(errno)}, handled, where, locus_of(*c));
  }
  return {};
}

std::optional<WriteFailure> flush_all() {
  std::optional<WriteFailure> failure;
  auto note = [&](const Channel& c) {
    if (!failure) failure = WriteFailure{c.unit, c.name, errno};
  };
  for (Channel& c : table)
    if (c.mode == Mode::write && !write_out(c)) note(c);
  if (console_channel().mode == Mode::write && !write_out(console)) note(console);
  return failure;
}

std::optional<WriteFailure> close_all() {
  std::optional<WriteFailure> failure;
  for (Channel& c : table) {
    if (c.mode == Mode::closed) continue;
    WriteFailure what{c.unit, c.name, 0};
    if (!close_channel(c) && !failure) {
      what.error = errno;
      failure = std::move(what);
    }
  }
  // The console's stream stays with the process; only its records are written out.
  if (console_channel().mode == Mode::write && !write_out(console) && !failure)
    failure = WriteFailure{console_unit, {}, errno};
  return failure;
}

}  // namespace records::detail

namespace records {

using namespace detail;

namespace {

Outcome open_channel(int unit, std::string_view name, Mode mode, Handles handled, Where where) try {
  std::string path(trim_trailing_blanks(name));
  Locus open_locus{Locus::Kind::open_file, unit, {}};
  if (Channel* old = find(unit)) {
    if (unit == console_unit)
      return settle({Status::error, "Cannot reopen the console"}, handled, where, locus_of(*old));
    close_channel(*old);
  }
  Channel* c = free_slot();
  if (c == nullptr) return settle({Status::error, "Too many open channels"}, handled, where, open_locus);
  int fd = mode == Mode::read ? sys::open_read(path.c_str()) : sys::open_write(path.c_str());
  if (fd < 0 && mode == Mode::read && errno == EACCES) {
    // A file we may only write still opens; its first read is refused.
    fd = sys::open_write_existing(path.c_str());
    if (fd >= 0) mode = Mode::write;
    else errno = EACCES;
  }
  if (fd < 0) {
    Outcome failed{Status::error, system_text(errno)};
    open_locus.file = path;  // lives until settle returns or reports
    return settle(std::move(failed), handled, where, open_locus);
  }
  c->unit = unit;
  c->mode = mode;
  c->fd = fd;
  c->has_file = true;
  c->name = std::move(path);
  c->cut_done = false;
  c->to_terminal = false;
  if (mode == Mode::read) c->input.attach(fd);
  return {};
} catch (const std::bad_alloc&) {
  return settle({Status::no_memory, {}}, handled, where, {Locus::Kind::open_file, unit, trim_trailing_blanks(name)});
}

}  // namespace

Outcome open_for_reading(int unit, std::string_view name, Handles handled, Where where) {
  return open_channel(unit, name, Mode::read, handled, where);
}

Outcome open_for_writing(int unit, std::string_view name, Handles handled, Where where) {
  return open_channel(unit, name, Mode::write, handled, where);
}

Outcome close(int unit, Handles handled, Where where) {
  if (unit == console_unit) {
    if (!write_out(console_channel()))
      return settle({Status::error, system_text(errno)}, handled, where, locus_of(console));
    return {};
  }
  Channel* c = find(unit);
  if (c == nullptr) return {};
  Locus locus = locus_of(*c);
  std::string name = c->name;  // the locus must outlive the channel's own copy
  locus.file = name;
  if (!close_channel(*c)) return settle({Status::error, system_text(errno)}, handled, where, locus);
  return {};
}

bool is_open(int unit) { return find(unit) != nullptr; }

}  // namespace records
