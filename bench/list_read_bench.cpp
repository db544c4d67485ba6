// Free-form reading of a number-dense file shaped like the largest crystal
// data table (1000 energies, each followed by f' f'' of 100 atom kinds),
// against a bare from_chars loop over the same text in memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "records/channels.h"
#include "records/list_read.h"

namespace {

// Compares two ways to get the same 201,000 numbers: records::ListRead taking them line by line
// from a file, and std::from_chars walking the text in memory. A single Table holds both forms,
// the string and the temporary file written from it, so the two loops see identical bytes and
// their throughput can be compared directly. Each loop adds up what it reads, which keeps the
// conversions from being optimised away.
constexpr int energies = 1000;
constexpr int atom_kinds = 100;
constexpr int unit = 25;

void append_number(std::string& text, double value) {
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 7);
  (void)ec;
  text += "  ";
  text.append(digits, end);
}

struct Table {
  std::string text;
  std::string path;

  Table() {
    for (int i = 0; i < energies; ++i) {
      append_number(text, 1000.0 + 29.5 * i);
      text += '\n';
      for (int j = 0; j < atom_kinds; ++j) {
        append_number(text, -1.0 - ((i * 37 + j * 11) % 9973) / 997.0);
        append_number(text, 0.0123456 + ((i * 13 + j * 17) % 8191) / 4096.0);
        text += '\n';
      }
    }
    // mkstemp replaces the X's in place, so the name must be a writable array. It also creates the
    // file, and since only the name is needed the descriptor is closed at once.
    char name[] = "/tmp/bendoscope-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  ~Table() { std::remove(path.c_str()); }
};

const Table& table() {
  static const Table t;
  return t;
}

void BM_ListRead(benchmark::State& state) {
  const Table& t = table();
  for (auto _ : state) {
    if (!records::open_for_reading(unit, t.path, records::Handles::both)) {
      state.SkipWithError("cannot open the table");
      return;
    }
    double sum = 0.0;
    bool ok = true;
    // A failed request clears ok, which stops both loops, so the unit is closed before the error
    // is reported.
    for (int i = 0; i < energies && ok; ++i) {
      double energy = 0.0;
      {
        records::ListRead read(unit, records::Handles::both);
        read(energy);
        ok = static_cast<bool>(read.finish());
      }
      sum += energy;
      for (int j = 0; j < atom_kinds && ok; ++j) {
        double fp = 0.0;
        double fpp = 0.0;
        records::ListRead read(unit, records::Handles::both);
        read(fp)(fpp);
        ok = static_cast<bool>(read.finish());
        sum += fp + fpp;
      }
    }
    records::close(unit);
    if (!ok) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}
BENCHMARK(BM_ListRead)->Unit(benchmark::kMillisecond);

void BM_FromChars(benchmark::State& state) {
  const std::string& text = table().text;
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0.0;
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      // After the last number only a newline is left. Without this exit from_chars would get an
      // empty range and report an error.
      if (p == end) break;
      double value = 0.0;
      auto r = std::from_chars(p, end, value);
      if (r.ec != std::errc{}) {
        state.SkipWithError("from_chars failed");
        return;
      }
      sum += value;
      // from_chars does not skip leading blanks, so the next pass starts at the separator and
      // steps over it first.
      p = r.ptr;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

}  // namespace
