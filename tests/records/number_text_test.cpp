#include "records/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using records::Complex;
using records::detail::complex_text;
using records::detail::integer_text;
using records::detail::real_text;

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

struct RealCase {
  double value;
  const char* text;
};

TEST(RealText, LaysOutDigitsByExponentRange) {
  const RealCase cases[] = {
      // 0 <= e <= 6, digits beyond the point
      {1.5, "1.5"},
      {3.141592653589793, "3.141592653589793"},
      {123456.7, "123456.7"},
      {1234567.8, "1234567.8"},
      // 0 <= e <= 6, zeros filled up to the point
      {1.0, "1."},
      {100.0, "100."},
      {8000.0, "8000."},
      {1234567.0, "1234567."},
      {1.0e6, "1000000."},
      {9999999.0, "9999999."},
      // -6 <= e <= -1
      {0.1, "0.1"},
      {0.001, "0.001"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.000001234, "0.000001234"},
      {1.0e-6, "0.000001"},
      // beyond: exponent form
      {1.0e7, "1.E+7"},
      {12345678.0, "1.2345678E+7"},
      {12345678.9, "1.23456789E+7"},
      {9.99e-7, "9.99E-7"},
      {9.0e-7, "9.E-7"},
      {1.0e-7, "1.E-7"},
      {-2.5e-10, "-2.5E-10"},
      {6.02214076e23, "6.02214076E+23"},
      {1.0e100, "1.E+100"},
      {1.0e-100, "1.E-100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
      // zero, signs and the values that are not numbers
      {0.0, "0."},
      {-0.0, "-0."},
      {-100.0, "-100."},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value).view(), c.text) << "value " << c.value;
}

// Where several shortest strings read back, the one nearest the exact value wins.
// The subnormals show it plainly: k * 2^-1074 reads back from anything strictly
// within (k - 1/2, k + 1/2) * 2^-1074 (ends go to the even k).
//   k = 1, 4.94e-324: 3e-324 ... 7e-324 all read back; 5 is nearest.
//   k = 2, 9.88e-324: 8e-324, 9e-324 and 1e-323 read back; 1e-323 is nearest.
//   k = 3, 1.482e-323: no one-digit string; 1.3e-323 ... 1.7e-323 read back; 1.5 is nearest.
// The largest double 1.79769313486231570815e308 has three 17-digit strings within
// half its spacing (2^970 = 9.98e291): ...156, ...157 and ...158; 157 is nearest.
// An exact tie between two shortest strings cannot occur: a double half-way
// between two n-digit decimals has n + 1 digits ending in 5, so its lowest set
// bit is at most 10^(e-n) while its spacing would have to exceed 10^(e-n+1).
TEST(RealText, TakesTheNearestOfTheShortestDigits) {
  const RealCase cases[] = {
      {from_bits(1), "5.E-324"},
      {from_bits(2), "1.E-323"},
      {from_bits(3), "1.5E-323"},
      {from_bits(0x7fefffffffffffff), "1.7976931348623157E+308"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value).view(), c.text);
}

// Significant digits of a text such as "-0.00012", "8000." or "1.25E+7", with
// leading and trailing zeros dropped.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == 'E' || c == 'e') break;
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

double read_back(std::string_view text) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(ptr, text.data() + text.size()) << text;
  return value;
}

// Over many doubles: the text reads back exactly, its n digits are the exact value
// correctly rounded to n digits (so no n-digit string is nearer), and the value
// rounded to n - 1 digits does not read back. Powers of two are left out: the
// spacing below them is half the one above, so the nearest shorter string may
// miss while a farther one reads back.
TEST(RealText, DigitsReadBackAndAreShortestAndNearest) {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  int checked = 0;
  while (checked < 20000) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::uint64_t bits = state & 0x7fffffffffffffffULL;
    if ((bits >> 52) == 0x7ff || (bits & 0xfffffffffffffULL) == 0) continue;
    const double value = from_bits(bits);
    const std::string text(real_text(value).view());
    ASSERT_EQ(read_back(text), value) << text;

    const std::string digits = significant_digits(text);
    const int n = static_cast<int>(digits.size());
    char rounded[64];
    auto end = std::to_chars(rounded, rounded + sizeof rounded, value, std::chars_format::scientific, n - 1).ptr;
    ASSERT_EQ(significant_digits({rounded, static_cast<std::size_t>(end - rounded)}), digits) << text;
    if (n > 1) {
      end = std::to_chars(rounded, rounded + sizeof rounded, value, std::chars_format::scientific, n - 2).ptr;
      ASSERT_NE(read_back({rounded, static_cast<std::size_t>(end - rounded)}), value) << text;
    }
    ++checked;
  }
}

TEST(IntegerText, DigitsWithMinusWhenNegative) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {7, "7"},
                        {-7, "-7"},
                        {2000, "2000"},
                        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
                        {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(integer_text(c.value).view(), c.text);
}

TEST(ComplexText, PartsAsRealsInParentheses) {
  struct Case {
    Complex value;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  const Case cases[] = {
      {{1.5, -2.0}, "(1.5,-2.)"},
      {{0.0, -0.0}, "(0.,-0.)"},
      {{nan, 1.0e-7}, "(NaN,1.E-7)"},
      {{0.1 + 0.2, -max}, "(0.30000000000000004,-1.7976931348623157E+308)"},
  };
  for (const Case& c : cases) EXPECT_EQ(complex_text(c.value).view(), c.text);
}

}  // namespace
