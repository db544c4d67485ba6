// Number lexing on bare character spans: where each number ends, its value,
// and the fault of malformed text.
#include "records/number_lexing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "records/input_messages.h"

namespace {

using namespace records::lexing;
namespace msg = records::input_messages;

// Stands for both infinity spellings in the table and for 1e400, which has to overflow to infinity
// without a fault.
constexpr double inf = std::numeric_limits<double>::infinity();

// A row with an empty fault must succeed. In a fault row `end` is 0, so the returned end has to be
// the start of the text, and `value` is not looked at.
struct IntegerCase {
  std::string_view text;
  std::size_t end;  // where the number ends (0 on a fault)
  Fault fault;
  std::int32_t value;
};

// A blank, a comma, a slash or the end of the text may follow the digits and is not consumed:
// "+13," ends at 3, the offset of the comma. A letter or a point there is a fault for the whole
// number.
const IntegerCase integer_cases[] = {
    {"42", 2, {}, 42},
    {"-7 rest", 2, {}, -7},
    {"+13,", 3, {}, 13},
    {"2147483647/", 10, {}, 2147483647},
    {"-2147483647", 11, {}, -2147483647},
    {"-2147483648", 0, msg::integer_overflow, 0},  // the magnitude is checked before the sign
    {"99999999999999999999", 0, msg::integer_overflow, 0},
    {"12x", 0, msg::bad_integer, 0},
    {"1.5", 0, msg::bad_integer, 0},
    {"-", 0, msg::bad_integer, 0},
    {"", 0, msg::bad_integer, 0},
};

TEST(LexInteger, EndsValuesAndFaults) {
  for (const IntegerCase& c : integer_cases) {
    const auto lexed = lex_integer(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(lexed.fault, c.fault) << c.text;
    EXPECT_EQ(lexed.end - c.text.data(), static_cast<std::ptrdiff_t>(c.end)) << c.text;
    // The zeros in fault rows only fill the column, so the value is compared on success alone.
    if (c.fault.empty()) {
      EXPECT_EQ(lexed.value, c.value) << c.text;
    }
  }
}

struct RealCase {
  std::string_view text;
  std::size_t end;
  Fault fault;
  double value;
};

// An exponent may drop its letter when it has a sign: "1.5+3" is 1.5 times 10^3, so 1500, and
// "3.-1" is 3 times 10^-1. Values out of range become infinity or a signed zero and are not
// faults.
const RealCase real_cases[] = {
    {"0.1", 3, {}, 0.1},
    {"+2.5 ", 4, {}, 2.5},
    {"-.5,", 3, {}, -0.5},
    {"1.25d2", 6, {}, 125.0},  // d exponent
    {"1.25D-2/", 7, {}, 0.0125},
    {"1.5+3", 5, {}, 1500.0},  // an exponent of a sign alone
    {"3.-1", 4, {}, 0.3},
    {"Inf", 3, {}, inf},
    {"-infinity ", 9, {}, -inf},
    {"1e400", 5, {}, inf},     // beyond the range
    {"-1d-400", 7, {}, -0.0},  // below it
    {"infin", 0, msg::bad_infinity, 0},
    {"nanx", 0, msg::bad_nan, 0},
    {"1.2.3", 0, msg::bad_real, 0},
    {"1e", 0, msg::bad_real, 0},
    {"1e+", 0, msg::bad_real, 0},
    {"abc", 0, msg::bad_real, 0},
    {"1.5)", 0, msg::bad_real, 0},  // a real ends at a separator only
};

TEST(LexReal, EndsValuesAndFaults) {
  for (const RealCase& c : real_cases) {
    const auto lexed = lex_real(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(lexed.fault, c.fault) << c.text;
    EXPECT_EQ(lexed.end - c.text.data(), static_cast<std::ptrdiff_t>(c.end)) << c.text;
    if (c.fault.empty()) {
      // Comparing bits tells -0.0 from 0.0, which == holds equal; without it the "-1d-400" row
      // could lose its sign unnoticed.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(lexed.value), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
  }
  // NaN stays out of the table because it has many bit patterns and is unequal even to itself, so
  // neither comparison of values would serve.
  const std::string_view nan_text = "NaN";
  const auto lexed = lex_real(nan_text.data(), nan_text.data() + nan_text.size());
  EXPECT_TRUE(lexed);
  EXPECT_TRUE(std::isnan(lexed.value));
}

TEST(LexComplexPart, EndsWhereTheNumberCannotContinue) {
  // The closing parenthesis that lex_real refuses ends a part here: "1.5)" stops at 3 with the
  // value 1.5. A second point, as in "1.2.", is still a fault.
  const RealCase cases[] = {
      {"1.5)", 3, {}, 1.5},
      {"-2e1,", 4, {}, -20.0},
      {"x", 0, msg::bad_part, 0},
      {"1.2.", 0, msg::bad_part, 0},
  };
  for (const RealCase& c : cases) {
    const auto lexed = lex_complex_part(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(lexed.fault, c.fault) << c.text;
    EXPECT_EQ(lexed.end - c.text.data(), static_cast<std::ptrdiff_t>(c.end)) << c.text;
    if (c.fault.empty()) {
      // Plain equality is enough, as no row here expects a signed zero or a NaN.
      EXPECT_EQ(lexed.value, c.value) << c.text;
    }
  }
}

}  // namespace
