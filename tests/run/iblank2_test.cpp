/*
 * Checks that the position is 1-based and looked for only within the given length: a tab counts as
 * non-blank, and a blank text or a length of zero or less gives 0.
 */
#include "run/result_sections.h"

#include <gtest/gtest.h>

namespace {

TEST(Iblank2, PositionOfTheLastNonBlank) {
  struct Case {
    std::string_view text;
    std::int32_t length, expected;
  };
  const Case cases[] = {
      {"ab  ", 4, 2}, {"    ", 4, 0}, {"ab", 0, 0},   {"abc\t", 4, 4},
      {"ab", -3, 0},  {"   x", 4, 4}, {"x   ", 1, 1}, {"a b ", 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(run::iblank2(c.text, c.length), c.expected) << '"' << c.text << '"';
}

}  // namespace
