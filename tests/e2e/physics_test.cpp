// Physical sense of the results with the realistic Si(111) crystal data of the
// examples: intensities are fractions, the curve is one broad peak, and the
// sign of the deformation parameter follows the asymmetry.
#include <algorithm>
#include <cmath>
#include <ostream>

#include "e2e/run_folder.h"

namespace e2e {
namespace {

const fs::path si111 = examples / "Si111.crystal";

RunResult run_si111(const char* asymmetry_angle) {
  InputFile input;
  input.crystal_file = "Si111.crystal";
  input.asymmetry_angle = asymmetry_angle;
  return run_in_folder([&](const TempDir& dir) {
    dir.write("bendoscope.inp", input.text());
    copy_crystal(dir, si111);
  });
}

struct PhysicsCase {
  const char* name;
  const char* asymmetry_angle;
  int beta_sign;  // of BETA; FRACT > 0 exactly when BETA != 0
};

// Test names and failure messages show the case by its name.
void PrintTo(const PhysicsCase& c, std::ostream* os) { *os << c.name; }

const PhysicsCase physics_cases[] = {
    {"DefaultAsymmetry", ",", -1},       // ALPHA_T < 0
    {"Symmetric", "90", 0},              // ALPHA_T = 0
    {"MirroredAsymmetry", "116.22", 1},  // 180 - 63.78: ALPHA_T > 0
};

class Si111 : public ::testing::TestWithParam<PhysicsCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(si111)) << si111 << " is part of the repository"; }
};

TEST_P(Si111, IntensitiesAreFractionsAndBetaFollowsTheAsymmetry) {
  const PhysicsCase& c = GetParam();
  const RunResult r = run_si111(c.asymmetry_angle);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  const auto rows = rows_of(r.dat);
  ASSERT_EQ(rows.size(), 401u);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t k = 4; k < 8; ++k) {
      EXPECT_TRUE(std::isfinite(rows[i][k])) << "row " << i + 1 << " column " << k + 1;
      EXPECT_GE(rows[i][k], 0.0) << "row " << i + 1 << " column " << k + 1;
      EXPECT_LE(rows[i][k], 1.0) << "row " << i + 1 << " column " << k + 1;
    }
  const double beta = labelled(r.inf, "beta [deformation parameter]: ");
  const double fract = labelled(r.inf, "fraction of new wavefields: ");
  EXPECT_EQ((beta > 0) - (beta < 0), c.beta_sign) << beta;
  if (c.beta_sign == 0) {
    EXPECT_EQ(fract, 0.0);
  } else {
    EXPECT_GT(fract, 0.0);
    EXPECT_LT(fract, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, Si111, ::testing::ValuesIn(physics_cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Si111Curve, ReflectivityIsOneBroadPeak) {
  ASSERT_TRUE(fs::exists(si111)) << si111 << " is part of the repository";
  const auto rows = rows_of(run_si111(",").dat);
  ASSERT_EQ(rows.size(), 401u);
  std::vector<double> reflectivity;
  for (const Row& row : rows) reflectivity.push_back(row[7]);
  const auto top = std::max_element(reflectivity.begin(), reflectivity.end());
  EXPECT_GT(*top, 0.5);
  EXPECT_LT(*top, 1.0);
  // Above half the top the points form one run, and a broad one.
  const auto above = [&](double v) { return v > *top / 2; };
  const auto first = std::find_if(reflectivity.begin(), reflectivity.end(), above);
  const auto past = std::find_if_not(first, reflectivity.end(), above);
  EXPECT_EQ(std::find_if(past, reflectivity.end(), above), reflectivity.end()) << "a second peak";
  EXPECT_GT(past - first, 20) << "points above half the top";
}

// The shipped example runs with the program's defaults.
TEST(Example, InputFileHoldsTheDefaults) {
  ASSERT_TRUE(fs::exists(si111)) << si111 << " is part of the repository";
  const RunResult r = run_in_folder([](const TempDir& dir) {
    fs::copy_file(examples / "bendoscope.inp", dir / "bendoscope.inp");
    copy_crystal(dir, si111);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(slice(r.inf, 14, 12), default_input_section("Si111.crystal"));
  EXPECT_EQ(r.dat.size(), 6u + 401u);
}

}  // namespace
}  // namespace e2e
