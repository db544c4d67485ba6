// Memory that a request cannot have: the run ends with the memory report,
// whose locus is that request, and with every channel closed first.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "records/channels.h"
#include "records/list_read.h"
#include "records/list_write.h"
#include "support/child_process.h"

namespace {

using testing_support::lines_of;
using testing_support::run_in_child;
using testing_support::slurp;
using testing_support::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// From here on the process may map only `room` bytes more than it has now.
void limit_address_space(std::size_t room) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t bytes = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + room;
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
}

constexpr std::size_t room = 16 << 20;

void expect_memory_report(const testing_support::ChildResult& result, int line, const std::string& unit) {
  EXPECT_EQ(result.status, 1);
  const auto err = lines_of(result.err);
  ASSERT_EQ(err.size(), 4u) << result.err;
  EXPECT_EQ(err[0], "At line " + std::to_string(line) + " of file tests/records/memory_report_test.cpp" + unit);
  EXPECT_EQ(err[1], "No call trace is available.");
  EXPECT_EQ(err[2], "Operating system error: Cannot allocate memory");
  EXPECT_EQ(err[3], "Memory allocation failed");
}

TEST(MemoryReport, RecordTooLongToBuild) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator does not live within an address-space limit";
  TempDir dir;
  const std::string name = (dir / "out.dat").string();
  const int line = __LINE__ + 6;
  auto result = run_in_child([&]() -> int {
    records::open_for_writing(10, name);
    records::write_list(10, {"kept"});
    const std::string text(4 * room, 'x');
    limit_address_space(room);
    records::write_list(10, {std::string_view(text)});
    return 99;
  });
  expect_memory_report(result, line, " (Unit 10 \"" + name + "\")");
  EXPECT_EQ(slurp(name), " kept\n");  // closed before the report
}

TEST(MemoryReport, RecordTooLongToRead) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator does not live within an address-space limit";
  TempDir dir;
  const std::string name = (dir / "long.inp").string();
  // One record of a gigabyte, without the disk space: a file of holes.
  { std::ofstream(name) << ""; }
  ASSERT_EQ(truncate(name.c_str(), 1L << 30), 0);
  const int line = __LINE__ + 5;
  auto result = run_in_child([&]() -> int {
    records::open_for_reading(11, name);
    std::array<char, 80> text;
    limit_address_space(room);
    records::read_line(11, text);
    return 99;
  });
  expect_memory_report(result, line, " (Unit 11 \"" + name + "\")");
}

}  // namespace
