// The read call on the largest file the store takes, against the bare
// free-form reader over the same bytes, and one compute call with its report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "records/channels.h"
#include "records/list_read.h"
#include "structure/crystal_fh.h"

namespace {

// Times three things: a flag -1 call that reads a generated data file, the same records taken
// straight through the record reader, and a compute call that writes a report. The file's text is
// built from the constants below, written once to a temporary path and shared through
// largest_file(). BM_BareReader repeats the layout of largest_file_text() record by record, so a
// change to one must be made in the other. BM_ComputeWithReport makes its read call before the
// loop, outside the measured time.
constexpr int kinds = 100;
constexpr int points = 1000;
constexpr int coefficients = 11;
constexpr int data_unit = 25;
constexpr int report_unit = 30;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7E", value);
  return text;
}

std::string largest_file_text() {
  std::string t =
      "largest crystal data file\n2.3 1\nRN d\n1.7588E+09 3.1355E-08\nkinds\n" + std::to_string(kinds) + "\nZ\n";
  auto per_kind = [&](auto item) {
    for (int j = 0; j < kinds; ++j) t += item(j) + " ";
    t += "\n";
  };
  // The numbers run 1 to 90 and start again, so kinds 90 to 99 repeat 1 to 10.
  per_kind([](int j) { return std::to_string(1 + j % 90); });
  t += "fract\n";
  per_kind([](int) { return std::string("1.0"); });
  t += "temper\n";
  per_kind([](int j) { return number(0.9 + 0.001 * j); });
  t += "g_0\n";
  per_kind([](int) { return std::string("8.0"); });
  t += "g, g_bar\n";
  for (int j = 0; j < kinds; ++j) t += "(4.0,-4.0)\n(4.0,4.0)\n";
  t += "coefficients\n";
  for (int j = 0; j < kinds; ++j) {
    t += std::to_string(coefficients);
    for (int i = 0; i < coefficients; ++i) t += " " + number(1.0 + 0.37 * i + 0.01 * j);
    t += "\n";
  }
  t += "points\n" + std::to_string(points) + "\nenergy, f' f''\n";
  for (int i = 0; i < points; ++i) {
    // Energies climb by 10 from 1000 to 10990. Each is followed by one line per kind, so the table
    // alone has 1000 x 101 = 101,000 lines.
    t += number(1000.0 + 10.0 * i) + "\n";
    for (int j = 0; j < kinds; ++j) t += number(-1.0 + 1e-4 * i + 1e-3 * j) + " " + number(0.5 + 1e-3 * i) + "\n";
  }
  return t;
}

// Written once per process, removed at exit.
struct TempFile {
  // The process id keeps two benches running at once from writing and removing each other's file.
  std::string path = "/tmp/crystal_fh_bench-" + std::to_string(getpid()) + ".dat";
  TempFile() {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string text = largest_file_text();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ~TempFile() { std::remove(path.c_str()); }
};

const std::string& largest_file() {
  static const TempFile file;
  return file.path;
}

structure::FileName padded(const std::string& path) {
  structure::FileName name;
  // The blanks go in first because copy() writes no terminator and leaves the rest of the name as
  // it was. A path longer than the name is cut at its size.
  name.fill(' ');
  path.copy(name.data(), name.size());
  return name;
}

struct Outputs {
  records::Complex F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC;
  double RN = -1.0, D_SPACING = 0.0;
};

bool crystal_fh(std::int32_t flag, const structure::FileName& name, double energy, double theta, Outputs& o) {
  return structure::crystal_fh(flag, name, energy, theta, o.F_H, o.F_HBAR, o.F_0, o.PSI_H, o.PSI_HBAR, o.PSI_0,
                               o.REFRAC, o.RN, o.D_SPACING);
}

void BM_ReadCall(benchmark::State& state) {
  const structure::FileName name = padded(largest_file());
  Outputs o;
  for (auto _ : state) {
    crystal_fh(-1, name, 0.0, 0.0, o);
    benchmark::DoNotOptimize(o.RN);
  }
}
BENCHMARK(BM_ReadCall)->Unit(benchmark::kMillisecond);

// One free-form request of its own.
template <typename... Items>
void bare(Items&... items) {
  // A request lives for one call: the fold reads the items from left to right, then finish() ends
  // it.
  records::ListRead read(data_unit);
  (read(items), ...);
  read.finish();
}

// The same requests on the same bytes, into scratch values, with no store and no checks.
void BM_BareReader(benchmark::State& state) {
  const std::string path = largest_file();
  std::array<char, 80> line;
  double real = 0.0;
  std::int32_t integer = 0;
  records::Complex complex;
  auto caption = [&] { records::read_line(data_unit, line); };
  for (auto _ : state) {
    records::open_for_reading(data_unit, path);
    caption();
    bare(real, integer);
    caption();
    bare(real, real);
    caption();
    bare(integer);
    caption();
    {
      // All 100 numbers stand on one line, so a single request takes them. The complex values
      // further down stand one to a line and get a request each.
      records::ListRead read(data_unit);
      for (int j = 0; j < kinds; ++j) read(integer);
      read.finish();
    }
    for (int table = 0; table < 3; ++table) {
      caption();
      records::ListRead read(data_unit);
      for (int j = 0; j < kinds; ++j) read(real);
      read.finish();
    }
    caption();
    for (int j = 0; j < 2 * kinds; ++j) bare(complex);
    caption();
    for (int j = 0; j < kinds; ++j) {
      records::ListRead read(data_unit);
      read(integer);
      for (int i = 0; i < coefficients; ++i) read(real);
      read.finish();
    }
    caption();
    bare(integer);
    caption();
    for (int i = 0; i < points; ++i) {
      bare(real);
      for (int j = 0; j < kinds; ++j) bare(real, real);
    }
    // Each pass opens and closes the unit, so the time includes both.
    records::close(data_unit);
    benchmark::DoNotOptimize(real);
  }
}
BENCHMARK(BM_BareReader)->Unit(benchmark::kMillisecond);

void BM_ComputeWithReport(benchmark::State& state) {
  Outputs o;
  crystal_fh(-1, padded(largest_file()), 0.0, 0.0, o);
  records::open_for_writing(report_unit, "/dev/null");
  for (auto _ : state) {
    // Gives every pass the same starting RN, whatever the call before left in it.
    o.RN = -1.0;
    // 5555 falls midway between the tabulated energies 5550 and 5560 (i = 455 and 456), not on a
    // table point.
    crystal_fh(report_unit, padded(""), 5555.0, 0.2, o);
    benchmark::DoNotOptimize(o.PSI_H);
  }
  records::close(report_unit);
}
BENCHMARK(BM_ComputeWithReport)->Unit(benchmark::kMicrosecond);

}  // namespace
