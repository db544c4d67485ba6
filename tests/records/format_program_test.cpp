#include "records/format_program.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

using records::OutItem;
using records::detail::apply_format;
using records::detail::FormatProgram;
using records::detail::parse_format;
using records::detail::RecordBatch;
using records::detail::write_e_field;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct FieldCase {
  double value;
  int width, digits, scale;
  const char* field;
};

std::string e_field(double value, int width, int digits, int scale) {
  char field[64];
  if (!write_e_field(value, width, digits, scale, field)) return "<does not fit>";
  return {field, static_cast<std::size_t>(width)};
}

TEST(EField, OnePE13_6) {
  const FieldCase cases[] = {
      {0.0, 13, 6, 1, " 0.000000E+00"},
      {-0.0, 13, 6, 1, "-0.000000E+00"},
      {1.0, 13, 6, 1, " 1.000000E+00"},
      {-3.0, 13, 6, 1, "-3.000000E+00"},
      {0.5, 13, 6, 1, " 5.000000E-01"},
      {-1.234e-5, 13, 6, 1, "-1.234000E-05"},
      {123.456, 13, 6, 1, " 1.234560E+02"},
      {12345678.9, 13, 6, 1, " 1.234568E+07"},
      // Exact halves go to the even digit; 9.9999995 is stored just below the half.
      {1048576.5, 13, 6, 1, " 1.048576E+06"},
      {1048577.5, 13, 6, 1, " 1.048578E+06"},
      {-1048576.5, 13, 6, 1, "-1.048576E+06"},
      {9.9999995, 13, 6, 1, " 9.999999E+00"},
      // A carry raises the exponent, also across the change to three digits.
      {9.9999996, 13, 6, 1, " 1.000000E+01"},
      {9.999999e99, 13, 6, 1, " 9.999999E+99"},
      {9.9999996e99, 13, 6, 1, " 1.000000+100"},
      // Three-digit exponents drop the letter.
      {1.0e-100, 13, 6, 1, " 1.000000-100"},
      {-1.0e-100, 13, 6, 1, "-1.000000-100"},
      {1.0e-99, 13, 6, 1, " 1.000000E-99"},
      {std::bit_cast<double>(std::uint64_t{1}), 13, 6, 1, " 4.940656-324"},
      {std::bit_cast<double>(std::uint64_t{0x0010000000000000}), 13, 6, 1, " 2.225074-308"},
      {std::numeric_limits<double>::max(), 13, 6, 1, " 1.797693+308"},
      {nan, 13, 6, 1, "          NaN"},
      {inf, 13, 6, 1, "         +Inf"},
      {-inf, 13, 6, 1, "         -Inf"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(e_field(c.value, c.width, c.digits, c.scale), c.field) << "value " << c.value;
}

TEST(EField, OtherScaleFactorsAndWidths) {
  const FieldCase cases[] = {
      // 0P: "0." and d digits, exponent one higher.
      {12345678.9, 13, 6, 0, " 0.123457E+08"},
      {-1.0, 13, 6, 0, "-0.100000E+01"},
      {0.0, 13, 6, 0, " 0.000000E+00"},
      {1.0e-100, 13, 6, 0, " 0.100000E-99"},
      // kP with k > 1: k digits before the point, d + 1 in all.
      {12345678.9, 13, 6, 2, " 12.34568E+06"},
      // kP with k < 0: -k zeros after the point, d + k digits.
      {12345678.9, 13, 6, -1, " 0.012346E+09"},
      // A tie at d = 1: 0.125 -> 1.2 (even).
      {0.125, 13, 1, 1, "      1.2E-01"},
      {2.5, 13, 0, 1, "       2.E+00"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(e_field(c.value, c.width, c.digits, c.scale), c.field) << "value " << c.value;
  // The exact width fits; one less does not.
  EXPECT_EQ(e_field(1.0, 12, 6, 1), "1.000000E+00");
  EXPECT_EQ(e_field(-1.0, 12, 6, 1), "<does not fit>");
  EXPECT_EQ(e_field(1.0, 5, 2, 1), "<does not fit>");
  EXPECT_EQ(e_field(nan, 2, 1, 1), "<does not fit>");
  // Scale factors outside -d < k < d + 2.
  EXPECT_EQ(e_field(1.0, 13, 6, 8), "<does not fit>");
  EXPECT_EQ(e_field(1.0, 13, 6, -6), "<does not fit>");
}

std::vector<std::string> records_of(std::string_view format, std::initializer_list<OutItem> items) {
  FormatProgram program;
  records::Outcome parsed = parse_format(format, program);
  EXPECT_TRUE(parsed) << format << ": " << parsed.message;
  RecordBatch batch;
  records::Outcome applied = apply_format(program, {items.begin(), items.size()}, batch);
  EXPECT_TRUE(applied) << format << ": " << applied.message;
  std::vector<std::string> split;
  std::size_t begin = 0;
  for (std::size_t end : batch.ends) {
    split.push_back(batch.text.substr(begin, end - begin));
    begin = end;
  }
  return split;
}

using Records = std::vector<std::string>;

TEST(ApplyFormat, CurveRow) {
  const std::string row =
      "  1.000000E+00  0.000000E+00 -1.234000E-05  1.234560E+02  1.000000-100  5.000000E-01  2.000000E+00 -3.000000E+00";
  EXPECT_EQ(row.size(), 1u + 8u * 13u + 7u);
  EXPECT_EQ(records_of("(1x,8(1pe13.6,1x))", {1.0, 0.0, -1.234e-5, 123.456, 1.0e-100, 0.5, 2.0, -3.0}), Records{row});
}

struct FormatCase {
  const char* format;
  std::initializer_list<OutItem> items;
  Records expected;
};

TEST(ApplyFormat, GeneralRules) {
  const FormatCase cases[] = {
      // A writes the text whole, with no leading blank.
      {"(a)", {"# Y  intensity   "}, {"# Y  intensity   "}},
      {"(A)", {""}, {""}},
      {" ( 1 X , a ) ", {"hi"}, {" hi"}},
      {"(2a)", {"ab", "cd"}, {"abcd"}},
      // Fewer items: the record ends at the first data descriptor without one,
      // and the blank passed over before it is not written.
      {"(1x,8(1pe13.6,1x))", {1.0, nan}, {"  1.000000E+00           NaN"}},
      {"(a,1x,a)", {"x"}, {"x"}},
      {"(1x)", {}, {""}},
      {"()", {}, {""}},
      {"(a)", {}, {""}},
      // Scale factor starts at 0 in each request.
      {"(e13.6,1p,e13.6)", {1.0, 1.0}, {" 0.100000E+01 1.000000E+00"}},
      // Nested groups.
      {"(2(a,2(1x,a)))", {"1", "2", "3", "4", "5", "6"}, {"1 2 34 5 6"}},
      // Items left at the final parenthesis: a new record from the last top-level
      // group, with its repeat count.
      {"(1x,2(1pe13.6,1x))", {1.0, 2.0, 3.0}, {"  1.000000E+00  2.000000E+00", " 3.000000E+00"}},
      {"(a,2(1x,a))", {"1", "2", "3", "4", "5", "6", "7"}, {"1 2 3", " 4 5", " 6 7"}},
      {"(a,2(1x,a))", {"1", "2", "3", "4", "5", "6"}, {"1 2 3", " 4 5", " 6"}},
      {"(2(a),1x,3(a))", {"1", "2", "3", "4", "5", "6", "7"}, {"12 345", "67"}},
      // No group: from the start. The scale factor holds across records.
      {"(1pe13.6)", {1.0, 2.0}, {" 1.000000E+00", " 2.000000E+00"}},
      {"(1p,(e13.6))", {1.0, 2.0}, {" 1.000000E+00", " 2.000000E+00"}},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(records_of(c.format, c.items), c.expected) << c.format;
}

// A pass with more data descriptors than the unrolled table holds is applied
// step by step; the rules are the same.
TEST(ApplyFormat, LongPassesFollowTheSameRules) {
  const FormatCase cases[] = {
      {"(1x,70(1pe13.6,1x))", {1.0, 2.0}, {"  1.000000E+00  2.000000E+00"}},
      {"(a,70(1x,a))", {"1", "2", "3"}, {"1 2 3"}},
      {"(e13.6,1p,70(e13.6))", {1.0, 1.0}, {" 0.100000E+01 1.000000E+00"}},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(records_of(c.format, c.items), c.expected) << c.format;
  // Items left after a long pass start a new record from its last group.
  const std::vector<OutItem> items(72, OutItem("x"));
  FormatProgram program;
  ASSERT_TRUE(parse_format("(a,70(a))", program));
  RecordBatch batch;
  ASSERT_TRUE(apply_format(program, items, batch));
  EXPECT_EQ(batch.ends, (std::vector<std::size_t>{71, 72}));
}

struct ErrorCase {
  const char* format;
  std::initializer_list<OutItem> items;
  const char* in_message;
};

TEST(ApplyFormat, ErrorsAreOutcomes) {
  const ErrorCase cases[] = {
      {"", {"x"}, "Format error"},
      {"a", {"x"}, "Format error"},
      {"(a", {"x"}, "Format error"},
      {"(a))", {"x"}, "Format error"},
      {"(a,)", {"x"}, "Format error"},
      {"(,a)", {"x"}, "Format error"},
      {"(a 1x)", {"x"}, "Format error"},
      {"(f10.3)", {1.0}, "Format error"},
      {"(a10)", {"x"}, "Format error"},
      {"(e13)", {1.0}, "Format error"},
      {"(e13.)", {1.0}, "Format error"},
      {"(e999.6)", {1.0}, "Format error"},
      {"(p,e13.6)", {1.0}, "Format error"},
      {"(-1x,a)", {"x"}, "Format error"},
      {"(0x,a)", {"x"}, "Format error"},
      {"(99999999999x,a)", {"x"}, "Format error"},
      {"(1x,2(1x),a)", {"x"}, "Format error"},
      {"(1x)", {"x"}, "Format error"},
      {"(9p,e13.6)", {1.0}, "scale factor 9"},
      {"(a,a)", {"x", 1.0}, "Item 2"},
      {"(e13.6)", {"x"}, "Item 1"},
      {"(e13.6)", {std::int32_t{3}}, "Item 1"},
      {"(e13.6)", {records::Complex{1.0, 2.0}}, "Item 1"},
      {"(1pe5.2)", {1.0}, "Item 1"},
  };
  for (const ErrorCase& c : cases) {
    FormatProgram program;
    RecordBatch batch;
    records::Outcome outcome = parse_format(c.format, program);
    if (outcome) outcome = apply_format(program, {c.items.begin(), c.items.size()}, batch);
    EXPECT_TRUE(outcome.is_error()) << c.format;
    EXPECT_NE(outcome.message.find(c.in_message), std::string::npos) << c.format << ": " << outcome.message;
  }
}

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth + 1), '(') + "a" +
         std::string(static_cast<std::size_t>(depth + 1), ')');
}

std::string with_descriptors(int count) {  // the outer pair counts as two
  std::string format = "(a";
  for (int i = 3; i < count; ++i) format += ",a";
  return format + ")";
}

TEST(ParseFormat, FixedLimits) {
  using records::detail::max_descriptors;
  using records::detail::max_group_depth;
  FormatProgram program;
  EXPECT_TRUE(parse_format(nested(max_group_depth), program));
  EXPECT_FALSE(parse_format(nested(max_group_depth + 1), program));
  EXPECT_TRUE(parse_format(with_descriptors(max_descriptors), program));
  EXPECT_EQ(program.size, max_descriptors);
  EXPECT_FALSE(parse_format(with_descriptors(max_descriptors + 1), program));
}

}  // namespace
