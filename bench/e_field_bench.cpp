// Cost of the curve file's number field against the bare digit conversion it rests on.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "records/format_program.h"

namespace {

using records::OutItem;
using records::detail::apply_format;
using records::detail::FormatProgram;
using records::detail::parse_format;
using records::detail::RecordBatch;
using records::detail::write_e_field;

constexpr std::string_view row_format = "(1x,8(1pe13.6,1x))";

// Mantissas in [1, 10) of either sign over 10^-30 ... 10^30, with some zeros.
std::vector<double> make_values() {
  std::vector<double> values;
  values.reserve(100000);
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  for (int i = 0; i < 100000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    double mantissa = 1.0 + static_cast<double>(state >> 11) * 0x1.0p-53 * 9.0;
    int exponent = static_cast<int>((state >> 5) % 61) - 30;
    double value = (i % 97 == 0) ? 0.0 : mantissa * std::pow(10.0, exponent);
    values.push_back((state & 1) != 0 ? -value : value);
  }
  return values;
}

const std::vector<double>& values() {
  static const std::vector<double> v = make_values();
  return v;
}

void BM_EField13_6(benchmark::State& state) {
  const auto& v = values();
  char field[13];
  for (auto _ : state) {
    for (double x : v) {
      write_e_field(x, 13, 6, 1, field);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_EField13_6);

void BM_ToCharsScientific6(benchmark::State& state) {
  const auto& v = values();
  char text[32];
  for (auto _ : state) {
    for (double x : v) {
      std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 6);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_ToCharsScientific6);

template <bool parse_each_row>
void curve_rows(benchmark::State& state) {
  const auto& v = values();
  FormatProgram program;
  parse_format(row_format, program);
  RecordBatch batch;
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + 8 > v.size()) at = 0;
    const std::array<OutItem, 8> row{v[at], v[at + 1], v[at + 2], v[at + 3],
                                     v[at + 4], v[at + 5], v[at + 6], v[at + 7]};
    at += 8;
    batch.clear();
    if (parse_each_row) parse_format(row_format, program);
    apply_format(program, row, batch);
    benchmark::DoNotOptimize(batch.text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CurveRowParsedEachTime(benchmark::State& state) { curve_rows<true>(state); }
void BM_CurveRowParsedOnce(benchmark::State& state) { curve_rows<false>(state); }
BENCHMARK(BM_CurveRowParsedEachTime);
BENCHMARK(BM_CurveRowParsedOnce);

}  // namespace
