/*
 * Turns off the killing effect of SIGXFSZ and SIGPIPE, then fills each closed standard descriptor.
 */
#include "records/process_start.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "records/channel_table.h"
#include "records/system_calls.h"

namespace records {

void prepare_process(Where where) {
  sys::ignore_signal(SIGXFSZ);
  sys::ignore_signal(SIGPIPE);
  // Ascending order matters: open_null counts on the lower descriptors being open already.
  for (int fd = 0; fd <= 2; ++fd) {
    if (sys::is_open(fd)) continue;
    if (sys::open_null(fd) < 0)
      detail::settle({Status::error, std::strerror(errno)}, Handles::none, where,
                     {Locus::Kind::open_file, 0, "/dev/null"});
  }
}

}  // namespace records
