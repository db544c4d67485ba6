// Arbitrary file content read through the channel layer, every outcome handled:
// no input may crash the reader, end the run or break the end-of-file rule.
//
// Input layout: byte 0 gives the item count (1 + b % 20) and, in its top bit,
// whether whole-line reads are mixed in; the next count bytes give one item
// each (low two bits the type, the rest a line length); the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/channels.h"
#include "records/list_read.h"
#include "records/termination.h"

namespace {

constexpr int unit = 25;
constexpr std::size_t max_items = 20;

void throw_end(int status) { throw records::RunEnded{status}; }

enum class Item : unsigned char { integer, real, complex, line };

struct Plan {
  Item kind[max_items];
  std::size_t length[max_items];  // of a line read
  std::size_t count = 0;
};

void require(bool condition) {
  if (!condition) std::abort();
}

void check_outcome(const records::Outcome& o) {
  if (o.is_error()) require(!o.message.empty());
}

// One request: a line read, or a free-form read of the items up to the next line read.
records::Outcome run_request(const Plan& plan, std::size_t& next) {
  if (plan.kind[next] == Item::line) {
    std::string text(plan.length[next], '#');
    records::Outcome o = records::read_line(unit, text, records::Handles::both);
    if (o.is_end_of_file()) require(text == std::string(plan.length[next], '#'));
    next = (next + 1) % plan.count;
    return o;
  }
  std::int32_t i = 0;
  double d = 0.0;
  records::Complex z;
  records::ListRead read(unit, records::Handles::both);
  for (std::size_t taken = 0; taken < plan.count && plan.kind[next] != Item::line; ++taken) {
    switch (plan.kind[next]) {
      case Item::integer:
        read(i);
        break;
      case Item::real:
        read(d);
        break;
      case Item::complex:
        read(z);
        break;
      case Item::line:
        break;
    }
    next = (next + 1) % plan.count;
  }
  return read.finish();
}

int content_file() {
  static const int fd = memfd_create("list_read_fuzz", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool hooked = (records::set_exit_hook(throw_end), true);
  (void)hooked;
  if (size == 0) return 0;

  Plan plan;
  const bool lines = (data[0] & 0x80U) != 0;
  const std::size_t wanted = 1 + data[0] % max_items;
  std::size_t at = 1;
  for (; plan.count < wanted && at < size; ++at, ++plan.count) {
    const unsigned type = data[at] & 3U;
    plan.kind[plan.count] = lines ? static_cast<Item>(type) : static_cast<Item>(type % 3);
    plan.length[plan.count] = 1 + (data[at] >> 2) % 96;
  }
  if (plan.count == 0) return 0;

  const int fd = content_file();
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  const std::size_t content = size - at;
  if (content > 0 && pwrite(fd, data + at, content, 0) != static_cast<ssize_t>(content)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!records::open_for_reading(unit, path, records::Handles::both)) return 0;

  // Every request takes at least one record, so the file runs out within this many.
  std::size_t next = 0;
  bool ended = false;
  for (std::size_t request = 0; request <= content + 1; ++request) {
    records::Outcome o = run_request(plan, next);
    check_outcome(o);
    if (o.is_end_of_file()) {
      ended = true;
      break;
    }
  }
  require(ended);
  // The end of the file stays.
  require(run_request(plan, next).is_end_of_file());
  records::close(unit);
  return 0;
}
