// The E field's digits against to_chars with a precision, which rounds the
// exact value itself, over doubles of every magnitude and the cases next to
// rounding ties.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/e_field.h"
#include "records/scientific_text.h"

namespace {

using records::detail::rounded_digits;
using records::detail::write_e_field;

#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int draws = 40'000;  // instrumented builds: the same kinds of values, fewer of them
#else
constexpr int draws = 400'000;
#endif

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

struct Digits {
  char text[24];
  int exponent;
};

// count digits of |value| and the exponent of the first, from the precise conversion alone.
Digits precise(double value, int count) {
  char buffer[64];
  const char* end =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, count - 1).ptr;
  Digits d{};
  d.text[0] = buffer[0];
  std::memcpy(d.text + 1, buffer + 2, static_cast<std::size_t>(count - 1));
  const char* e = count == 1 ? buffer + 1 : buffer + 1 + count;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, d.exponent);
  return d;
}

// The digits as the writer made them before its integer path: the shortest
// conversion rounded half-up where that is sure, else to_chars with a
// precision. Kept as the reference the integer path must match on every double.
int earlier_digits(double magnitude, int count, char* digits) {
  char text[300];
  if (magnitude == 0) {
    std::memset(digits, '0', static_cast<std::size_t>(count));
    return 0;
  }
  if (count <= 15 && magnitude >= std::numeric_limits<double>::min()) {
    const char* end = std::to_chars(text, text + 32, magnitude, std::chars_format::scientific).ptr;
    const records::detail::ScientificTail tail = records::detail::scientific_tail(end);
    const int n = tail.e == text + 1 ? 1 : static_cast<int>(tail.e - text) - 1;
    int exponent = tail.exponent;
    bool sure = true;
    if (n <= count) {
      text[1] = '.';
      std::memset(text + n + 1, '0', 16);
    } else if (n == count + 1 && text[count + 1] == '5') {
      sure = false;
    } else {
      const char first_dropped = text[count + 1];
      int i = count == 1 ? 0 : count;
      text[i] = static_cast<char>(text[i] + (first_dropped >= '5' ? 1 : 0));
      if (text[i] > '9') {
        for (;;) {
          text[i] = '0';
          i = i == 2 ? 0 : i - 1;
          if (i < 0 || text[i] != '9') break;
        }
        if (i >= 0) {
          ++text[i];
        } else {
          text[0] = '1';
          ++exponent;
        }
      }
    }
    if (sure) {
      digits[0] = text[0];
      std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(count - 1));
      return exponent;
    }
  }
  const char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, count - 1).ptr;
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(count - 1));
  return records::detail::scientific_tail(end).exponent;
}

// 1PE13.6 laid out from the precise conversion: sign, d.dddddd, E±dd or ±ddd, right-justified.
std::string precise_field(double value) {
  std::string text;
  if (std::isnan(value)) text = "NaN";
  else if (std::isinf(value)) text = value < 0 ? "-Inf" : "+Inf";
  else {
    const Digits d = precise(value, 7);
    if (std::signbit(value)) text += '-';
    text += d.text[0];
    text += '.';
    text.append(d.text + 1, 6);
    const int e = std::abs(d.exponent);
    if (e <= 99) text += 'E';
    text += d.exponent < 0 ? '-' : '+';
    if (e > 99) text += static_cast<char>('0' + e / 100);
    text += static_cast<char>('0' + e / 10 % 10);
    text += static_cast<char>('0' + e % 10);
  }
  return std::string(13 - text.size(), ' ') + text;
}

// The double nearest mantissa * 10^exponent, or NaN when that is out of range.
double decimal(std::uint64_t mantissa, int exponent) {
  char text[48];
  char* end = std::to_chars(text, text + 24, mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double value = 0;
  if (std::from_chars(text, end, value).ec != std::errc{}) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

std::uint64_t power_of_ten(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Doubles whose rounding to `count` digits is delicate or that take every path:
// random bit patterns (all magnitudes, subnormals, NaN, infinities), short
// decimals, doubles nearest a (count + 1)-digit tie with both neighbours, and
// exact binary ties.
std::vector<double> values_for(int count, int n, std::mt19937_64& random) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n) * 3);
  std::uniform_int_distribution<int> exponents(-340, 310);
  std::uniform_int_distribution<int> lengths(1, 17);
  for (int i = 0; i < n; ++i) {
    values.push_back(from_bits(random()));
    const int length = lengths(random);
    const std::uint64_t low = power_of_ten(length - 1);
    values.push_back(decimal(low + random() % (9 * low), exponents(random)));
    // A tie at digit count + 1 and the doubles on both sides of it.
    const std::uint64_t head = power_of_ten(count - 1);
    const double tie = decimal((head + random() % (9 * head)) * 10 + 5, exponents(random));
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(std::nextafter(tie, std::numeric_limits<double>::infinity()));
    if (count + 1 <= 15) {
      // Exact ties of count + 1 digits: a whole part and k/2^j, j fraction digits ending in 5.
      const int j = 1 + static_cast<int>(random() % static_cast<std::uint64_t>(count));
      const std::uint64_t whole_low = power_of_ten(count - j);
      const std::uint64_t whole = whole_low + random() % (9 * whole_low);
      const std::uint64_t odd = (random() % (std::uint64_t{1} << (j - 1))) * 2 + 1;
      values.push_back(static_cast<double>(whole) + std::ldexp(static_cast<double>(odd), -j));
    }
  }
  return values;
}

constexpr double edge_cases[] = {
    0.0,
    -0.0,
    1048576.5,
    1048577.5,
    -1048576.5,
    9.9999995,
    9.9999996,
    9.9999995e99,
    9.9999996e99,
    9.9999995e-100,
    0.125,
    2.5,
    1.0e22,
    1.0e23,
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
};

std::vector<double> with_edges(std::vector<double> values) {
  for (double v : edge_cases) values.push_back(v);
  const std::uint64_t bit_patterns[] = {
      0x0000000000000002,  // two smallest subnormals
      0x000fffffffffffff,  // largest subnormal
      0x0010000000000001,  // just above the smallest normal
      0x7fefffffffffffff,  // largest double
      0x7feffffffffffffe,
      0x3ff0000000000000,  // 1 and its neighbours
      0x3fefffffffffffff, 0x3ff0000000000001,
  };
  for (std::uint64_t bits : bit_patterns) values.push_back(from_bits(bits));
  // Powers of ten and the doubles next to them, where the exponent changes.
  for (int e = -323; e <= 308; ++e) {
    const double p = decimal(1, e);
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
  }
  return values;
}

TEST(EField, OnePE13_6MatchesPreciseConversion) {
  std::mt19937_64 random(20240611);
  const std::vector<double> values = with_edges(values_for(7, draws, random));
  int failures = 0;
  char field[13];
  for (double v : values) {
    ASSERT_TRUE(write_e_field(v, 13, 6, 1, field)) << v;
    const std::string expected = precise_field(v);
    if (expected.compare(0, 13, field, 13) != 0) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ": " << std::string(field, 13)
                    << " instead of " << expected;
      if (++failures == 10) return;
    }
  }
}

TEST(RoundedDigits, EveryCountMatchesPreciseConversion) {
  std::mt19937_64 random(77);
  char kept[32];
  for (int count = 1; count <= 17; ++count) {
    int failures = 0;
    for (double v : with_edges(values_for(count, draws / 40, random))) {
      if (!std::isfinite(v)) continue;
      const int exponent = rounded_digits(std::fabs(v), count, kept);
      const Digits expected = precise(v, count);
      const int expected_exponent = expected.exponent;
      if (std::memcmp(kept, expected.text, static_cast<std::size_t>(count)) != 0 || exponent != expected_exponent) {
        ADD_FAILURE() << count << " digits of bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ": "
                      << std::string(kept, static_cast<std::size_t>(count)) << "e" << std::dec << exponent
                      << " instead of " << std::string(expected.text, static_cast<std::size_t>(count)) << "e"
                      << expected_exponent;
        if (++failures == 10) break;
      }
    }
  }
}

// Doubles where the integer path could slip, from bit patterns and decimals:
// ties at the last kept digit, exact binary halves, 9.99...95 carrying into a
// new exponent, powers of ten and their neighbours over the whole range, the
// exponent field going from two digits to three, subnormals, the extremes.
std::vector<double> hard_doubles() {
  std::vector<double> values;
  const std::uint64_t bit_patterns[] = {
      0x0000000000000000, 0x8000000000000000,  // both zeros
      0x0000000000000001, 0x0000000000000002,  // the smallest subnormals
      0x000fffffffffffff, 0x0010000000000000,  // largest subnormal, smallest normal
      0x0010000000000001, 0x7fefffffffffffff, 0x7feffffffffffffe,
      0x3ff0000000000000, 0x3fefffffffffffff, 0x3ff0000000000001,
      0x4130000080000000,  // 1048576.5, a tie at the 7th digit going down
      0x4130000180000000,  // 1048577.5, going up
      0x4093484000000000,  // 1234.0625, an exact tie at the 7th digit
      0x3fb999999999999a,  // 0.1
  };
  for (std::uint64_t bits : bit_patterns) values.push_back(from_bits(bits));
  for (int e = -325; e <= 308; ++e) {
    for (std::uint64_t mantissa : {1ULL, 99999995ULL, 9999995ULL, 95ULL, 5ULL, 15ULL, 25ULL, 99999999999999995ULL}) {
      const double v = decimal(mantissa, e);
      if (!std::isfinite(v)) continue;
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
    }
  }
  // Exact halves: odd / 2^j for every j that keeps 17 digits or fewer.
  for (int j = 1; j <= 60; ++j)
    for (std::uint64_t odd : {1ULL, 3ULL, 12345ULL, 19753ULL, 9999999ULL, (1ULL << 53) - 1})
      values.push_back(std::ldexp(static_cast<double>(odd), -j));
  return values;
}

void expect_as_before(const std::vector<double>& values, int count, const char* kind) {
  int failures = 0;
  char now[32];
  char before[32];
  for (double v : values) {
    const double magnitude = std::fabs(v);
    const int exponent = rounded_digits(magnitude, count, now);
    const int expected = earlier_digits(magnitude, count, before);
    if (exponent != expected || std::memcmp(now, before, static_cast<std::size_t>(count)) != 0) {
      ADD_FAILURE() << kind << ", " << count << " digits of bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v)
                    << ": " << std::string(now, static_cast<std::size_t>(count)) << "e" << std::dec << exponent
                    << " instead of " << std::string(before, static_cast<std::size_t>(count)) << "e" << expected;
      if (++failures == 10) return;
    }
  }
}

TEST(RoundedDigits, HardDoublesAsBefore) {
  const std::vector<double> values = hard_doubles();
  for (int count = 1; count <= 17; ++count) expect_as_before(values, count, "hard double");
}

// Random finite bit patterns, and values of the curve file's columns: either
// sign, 10^-12 to 10^7, log-uniform.
TEST(RoundedDigits, RandomDoublesAsBefore) {
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> decades(-12.0, 7.0);
  std::vector<double> patterns;
  std::vector<double> columns;
  for (int i = 0; i < draws / 2; ++i) {
    const double v = from_bits(random());
    if (std::isfinite(v)) patterns.push_back(v);
    columns.push_back(std::pow(10.0, decades(random)) * ((random() & 1) != 0 ? -1 : 1));
  }
  for (int count = 1; count <= 17; ++count) {
    expect_as_before(patterns, count, "random bits");
    expect_as_before(columns, count, "column value");
  }
  // The program's field, 1PE13.6, on the same column values.
  char field[13];
  int failures = 0;
  for (double v : columns) {
    ASSERT_TRUE(write_e_field(v, 13, 6, 1, field));
    if (precise_field(v).compare(0, 13, field, 13) != 0 && ++failures <= 10)
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << ": " << std::string(field, 13);
  }
}

}  // namespace
