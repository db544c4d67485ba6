// The shipped element tables: they parse, they cover xraylib's crystals, and
// their values are physically sound.
#include "element_tables.h"

#include <gtest/gtest.h>
#include <xraylib.h>

#include <string>

namespace {

TEST(ShippedTables, CoverEveryElementOfEveryXraylibCrystal) {
  const crystal_tool::ElementTables& tables = crystal_tool::shipped_tables();
  ASSERT_EQ(tables.form_factors.size(), 98U);  // the neutral atoms H to Cf
  int count = 0;
  char** names = Crystal_GetCrystalsList(nullptr, &count, nullptr);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    Crystal_Struct* crystal = Crystal_GetCrystal(names[i], nullptr, nullptr);
    for (int n = 0; n < crystal->n_atom; ++n) {
      const int z = crystal->atom[n].Zatom;
      EXPECT_TRUE(tables.form_factors.count(z)) << names[i] << " Z " << z;
      EXPECT_TRUE(tables.debye_waller.count(z)) << names[i] << " Z " << z;
    }
    Crystal_Free(crystal);
    xrlFree(names[i]);
  }
  xrlFree(names);
}

TEST(ShippedTables, FormFactorsCountAllElectronsForward) {
  // f0(0) = a1 + ... + a5 + c is the number of electrons of the neutral atom.
  for (const auto& [z, f] : crystal_tool::shipped_tables().form_factors) {
    const double forward = f[0] + f[1] + f[2] + f[3] + f[4] + f[5];
    EXPECT_NEAR(forward, z, 0.02 * z + 0.01) << "Z " << z;
  }
  for (const auto& [z, b] : crystal_tool::shipped_tables().debye_waller) {
    EXPECT_GT(b, 0.05) << "Z " << z;
    EXPECT_LT(b, 5.0) << "Z " << z;
  }
}

TEST(TableParsing, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* fault;
  };
  const Case form_factor_cases[] = {
      {"# head\n14 Si 1 2 3 4 5 6 7 8 9 10\n", "line 2: expected Z, symbol and 11 coefficients"},
      {"14 Si 1 2 3 4 5 6 7 8 9 10 x\n", "line 1: bad coefficient \"x\""},
      {"0 X 1 2 3 4 5 6 7 8 9 10 11\n", "line 1: bad atomic number \"0\""},
      {"\n14 Si 1 2 3 4 5 6 7 8 9 10 11\n14 Si 1 2 3 4 5 6 7 8 9 10 11\n", "line 3: Z 14 given twice"},
  };
  for (const Case& c : form_factor_cases) EXPECT_EQ(crystal_tool::parse_form_factors(c.text).error, c.fault);
  const Case debye_waller_cases[] = {
      {"14 Si\n", "line 1: expected Z, symbol and B"},
      {"14 Si -0.5 e\n", "line 1: bad B \"-0.5\""},
      {"14 Si inf e\n", "line 1: bad B \"inf\""},
  };
  for (const Case& c : debye_waller_cases) EXPECT_EQ(crystal_tool::parse_debye_waller(c.text).error, c.fault);

  const auto parsed = crystal_tool::parse_form_factors("# c\n\n6 C 1 2 3 4 5 6 7 8 9 10 11\r\n");
  ASSERT_TRUE(parsed) << parsed.error;
  EXPECT_EQ(parsed.value->at(6)[5], 6.0);
  EXPECT_EQ(parsed.value->at(6)[10], 11.0);
}

}  // namespace
