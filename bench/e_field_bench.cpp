// Cost of the curve file's number field against the bare digit conversions it
// rests on, for doubles spread over 60 decades and for rows like a curve's.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "records/e_field.h"
#include "records/format_program.h"
#include "records/list_write.h"

namespace {

using records::OutItem;
using records::detail::apply_format;
using records::detail::FormatProgram;
using records::detail::parse_format;
using records::detail::RecordBatch;
using records::detail::write_e_field;

// Times write_e_field and two std::to_chars conversions over the same values, then whole rows put
// through parse_format and apply_format with this format. Both value sets are made on first use,
// kept in statics and handed to the benchmarks as functions, so making them stays outside the
// timed loops. A field benchmark goes through the whole set in each iteration and counts values. A
// row benchmark takes eight values per iteration and counts rows, so one row's time compares with
// eight fields'.
constexpr std::string_view row_format = "(1x,8(1pe13.6,1x))";
constexpr int value_count = 100000;

// Mantissas in [1, 10) of either sign over 10^-30 ... 10^30, with some zeros.
std::vector<double> make_wide() {
  std::vector<double> values;
  values.reserve(value_count);
  // A fixed start gives the same values in every run, so figures from different runs compare.
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  for (int i = 0; i < value_count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, as many as a double holds. Scaled by 2^-53 they lie in [0, 1): a
    // fraction of 0.5 gives the mantissa 5.5.
    double mantissa = 1.0 + static_cast<double>(state >> 11) * 0x1.0p-53 * 9.0;
    int exponent = static_cast<int>((state >> 5) % 61) - 30;
    double value = (i % 97 == 0) ? 0.0 : mantissa * std::pow(10.0, exponent);
    // Multiplier and increment are both odd, so the low bit flips at each step and the signs
    // strictly alternate. Zeros take part too: every second one is -0.0.
    values.push_back((state & 1) != 0 ? -value : value);
  }
  return values;
}

// Rows of eight smooth columns between 1e-7 and 1, one of them a short decimal
// step, as a rocking curve's rows are: neighbours share exponents and signs.
std::vector<double> make_curve_like() {
  std::vector<double> values;
  values.reserve(value_count);
  for (int i = 0; values.size() + 8 <= value_count; ++i) {
    // y runs from -100 to 99.9 in 2000 rows and then repeats. The set's 12,500 rows make six and a
    // quarter passes.
    const double y = -100.0 + 0.1 * (i % 2000);
    const double row[8] = {2.5e-3 * std::exp(-y * y / 5000.0),
                           2.4e-3 / (1.0 + y * y),
                           1.4e-4 * std::cos(y / 30.0) + 2.0e-4,
                           y / 100.0,
                           2.6e-4 + 1.0e-6 * y,
                           1.06e-7 * std::exp(y / 70.0),
                           4.7e-5 * (1.0 + 0.01 * y),
                           0.7 + 0.2 * std::sin(y / 10.0)};
    values.insert(values.end(), row, row + 8);
  }
  return values;
}

const std::vector<double>& wide() {
  static const std::vector<double> v = make_wide();
  return v;
}
const std::vector<double>& curve_like() {
  static const std::vector<double> v = make_curve_like();
  return v;
}
using ValueSet = const std::vector<double>& (*)();

void BM_EField13_6(benchmark::State& state, ValueSet set) {
  const auto& v = set();
  char field[13];
  for (auto _ : state) {
    for (double x : v) {
      // Width 13, 6 decimals and scale 1 are the row format's 1pe13.6. The buffer is exactly as
      // wide as the field, with no room for a terminator.
      write_e_field(x, 13, 6, 1, field);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void BM_ToCharsScientific6(benchmark::State& state, ValueSet set) {
  const auto& v = set();
  char text[32];
  for (auto _ : state) {
    for (double x : v) {
      // Six decimals after the leading digit give seven significant digits, as many as the field
      // shows.
      std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 6);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

// The shortest digits, which the field rounds from in nearly every case.
void BM_ToCharsShortest(benchmark::State& state, ValueSet set) {
  const auto& v = set();
  char text[32];
  for (auto _ : state) {
    for (double x : v) {
      // Without a precision, to_chars gives the fewest digits that read back as the same double.
      // That is 17 at most, so 32 characters are enough.
      std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

BENCHMARK_CAPTURE(BM_EField13_6, wide, wide);
BENCHMARK_CAPTURE(BM_ToCharsScientific6, wide, wide);
BENCHMARK_CAPTURE(BM_ToCharsShortest, wide, wide);
BENCHMARK_CAPTURE(BM_EField13_6, curve_like, curve_like);
BENCHMARK_CAPTURE(BM_ToCharsScientific6, curve_like, curve_like);
BENCHMARK_CAPTURE(BM_ToCharsShortest, curve_like, curve_like);

template <bool parse_each_row>
void curve_rows(benchmark::State& state, ValueSet set) {
  const auto& v = set();
  FormatProgram program;
  parse_format(row_format, program);
  RecordBatch batch;
  std::size_t at = 0;
  for (auto _ : state) {
    // Starts over when fewer than eight values are left. With 100,000 values that is after 12,500
    // whole rows, and none is dropped.
    if (at + 8 > v.size()) at = 0;
    const std::array<OutItem, 8> row{v[at],     v[at + 1], v[at + 2], v[at + 3],
                                     v[at + 4], v[at + 5], v[at + 6], v[at + 7]};
    at += 8;
    // Without this the batch would gather the rows of all iterations and each pass would do
    // different work.
    batch.clear();
    if (parse_each_row) parse_format(row_format, program);
    apply_format(program, row, batch);
    benchmark::DoNotOptimize(batch.text.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CurveRowParsedEachTime(benchmark::State& state, ValueSet set) { curve_rows<true>(state, set); }
void BM_CurveRowParsedOnce(benchmark::State& state, ValueSet set) { curve_rows<false>(state, set); }
BENCHMARK_CAPTURE(BM_CurveRowParsedEachTime, wide, wide);
BENCHMARK_CAPTURE(BM_CurveRowParsedOnce, wide, wide);
BENCHMARK_CAPTURE(BM_CurveRowParsedOnce, curve_like, curve_like);

}  // namespace
