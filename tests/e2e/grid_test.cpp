// The Y grid: how many points a range and a step give, where the grid lies,
// and the point-count abort.
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

struct GridCase {
  const char* name;
  const char* y_min;
  const char* y_max;
  const char* y_step;  // "," keeps the default 0.10000000149011612
  const char* points;  // as the derived section reports NTOT + 1
  std::size_t rows;
  double first_y;  // of the first and last rows, when there are any
  double last_y;
};

// Test names and failure messages show the case by its name.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// Worked by hand: (y_max - y_min) / y_step + 1 with a 64-bit significand, truncated toward zero.
const GridCase grid_cases[] = {
    // 40 / 0.1 = 399.99999999999997780 (401 if the quotient were rounded to double first).
    {"DecimalStep", "-15.0", "25.0", "0.1", "401", 401, -15.0, 25.0},
    // 40 / 0.10000000149011612 = 399.99999403953552.
    {"DefaultStep", "-15.0", "25.0", ",", "401", 401, -15.0, -15.0 + 400 * 0.10000000149011612},
    // 199.9 / 0.1 + 1 = 1999.99999999999994588: the full 2000 points.
    {"FullCapacity", "-100", "99.9", "0.1", "2000", 2000, -100.0, -100.0 + 1999 * 0.1},
    // -0.05 / 0.1 + 1 = 0.5000000000000018: one point, at y_min.
    {"SinglePoint", "5", "4.95", "0.1", "1", 1, 5.0, 5.0},
    // -1 / 0.1 + 1 = -8.9999999999999994: truncated to -8, so -7 points and no row.
    {"ReversedRange", "5", "4", "0.1", "-7", 0, 0, 0},
    // A zero step: the quotient is infinite.
    {"ZeroStep", "-15.0", "25.0", "0", "-2147483647", 0, 0, 0},
    // A quotient beyond the 32-bit range.
    {"HugeRange", "0", "3e9", "1", "-2147483647", 0, 0, 0},
    // A negative step walks down from y_min: 1, 0.5, ... -1.5.
    {"DescendingGrid", "1", "-1", "-0.5", "6", 6, 1.0, -1.5},
};

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, PointCountRowsAndGrid) {
  const GridCase& c = GetParam();
  InputFile input;
  input.y_min = c.y_min;
  input.y_max = c.y_max;
  input.y_step = c.y_step;
  const RunResult r = run_with(input);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.inf[14 + 12 + 3], std::string(" number of points:  ") + c.points);
  ASSERT_EQ(r.dat.size(), 6 + c.rows);
  EXPECT_EQ(r.out.back(), " Files bendoscope.dat and bendoscope.inf written to disk.");
  const auto rows = rows_of(r.dat);
  if (c.rows == 0) return;
  EXPECT_TRUE(near_rel(rows.front()[3], c.first_y, 1e-6));
  EXPECT_TRUE(near_rel(rows.back()[3], c.last_y, 1e-6));
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i][3]<rows[i - 1][3], c.first_y> c.last_y) << "row " << i + 1 << " keeps the grid's direction";
}

INSTANTIATE_TEST_SUITE_P(Run, Grid, ::testing::ValuesIn(grid_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// 200 / 0.1 + 1 = 2000.99999999999988898: one point too many. The abort comes
// before the crystal data file is read, so a missing one goes unnoticed.
TEST(Grid, TooManyPointsAbortsBeforeAnyStructureFactorWork) {
  InputFile input;
  input.crystal_file = "no_such.crystal";
  input.y_min = "-100";
  input.y_max = "100";
  input.y_step = "0.1";
  const RunResult r = run_with(input);
  const std::string message = " bendoscope ABORTED: Y0-INCREMENT TOO SMALL (NTOT<2000)";
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  std::vector<std::string> console = banner();
  console.insert(console.end(), {"  ", " Reading inputs from file bendoscope.inp", " Done.", message});
  EXPECT_EQ(r.out, console);
  std::vector<std::string> curve = curve_header("#UT0 A test run");
  curve.push_back(message);
  EXPECT_EQ(r.dat, curve);
  ASSERT_EQ(r.inf.size(), 14u + 12u + 1u);
  EXPECT_EQ(r.inf[14], " **Input section:");
  EXPECT_EQ(r.inf.back(), message);
}

}  // namespace
}  // namespace e2e
