// The shipped element tables: they parse, they cover xraylib's crystals, and
// their values are physically sound.
#include "element_tables.h"

#include <gtest/gtest.h>
#include <xraylib.h>

#include <set>
#include <string>

#include "debye_waller_choice.h"

namespace {

using crystal_tool::DebyeWallerTable;

TEST(ShippedTables, CoverEveryElementOfEveryXraylibCrystal) {
  const crystal_tool::ElementTables& tables = crystal_tool::shipped_tables();
  ASSERT_EQ(tables.form_factors.size(), 98U);  // the neutral atoms H to Cf
  int count = 0;
  char** names = Crystal_GetCrystalsList(nullptr, &count, nullptr);
  ASSERT_GT(count, 0);
  std::set<std::pair<std::string, int>> present;
  for (int i = 0; i < count; ++i) {
    Crystal_Struct* crystal = Crystal_GetCrystal(names[i], nullptr, nullptr);
    for (int n = 0; n < crystal->n_atom; ++n) {
      const int z = crystal->atom[n].Zatom;
      EXPECT_TRUE(tables.form_factors.count(z)) << names[i] << " Z " << z;
      present.emplace(names[i], z);
    }
    Crystal_Free(crystal);
    xrlFree(names[i]);
  }
  xrlFree(names);
  // A temperature factor for a crystal or element that xraylib does not
  // have would never be used: a misspelt name in the sources.
  for (const auto& [key, entry] : tables.debye_waller.by_crystal)
    EXPECT_TRUE(present.count(key)) << key.first << " Z " << key.second;
}

TEST(ShippedTables, ValuesAreSound) {
  // f0(0) = a1 + ... + a5 + c is the number of electrons of the neutral atom.
  for (const auto& [z, f] : crystal_tool::shipped_tables().form_factors) {
    const double forward = f[0] + f[1] + f[2] + f[3] + f[4] + f[5];
    EXPECT_NEAR(forward, z, 0.02 * z + 0.01) << "Z " << z;
  }
  const DebyeWallerTable& dw = crystal_tool::shipped_tables().debye_waller;
  for (const auto& [key, entry] : dw.by_crystal) {
    EXPECT_GT(entry.b, 0.05) << key.first << " Z " << key.second;
    EXPECT_LT(entry.b, 5.0) << key.first << " Z " << key.second;
    EXPECT_FALSE(entry.source.empty()) << key.first << " Z " << key.second;
  }
  for (const auto& [z, entry] : dw.elemental) EXPECT_NE(entry.chosen.find("elemental crystal"), std::string::npos);
}

// The value each element of a crystal gets: its own crystal's, not another
// crystal's value for the same element; its elemental crystal's with a note
// when its own crystal has none; nothing when neither exists.
TEST(ShippedTables, EachCrystalAndElementGetsItsOwnValue) {
  struct Case {
    const char* crystal;
    int z;
    const char* symbol;
    double b;          // < 0: none
    const char* note;  // part of the note; "" for none
  };
  const Case cases[] = {
      {"Si", 14, "Si", 0.4632, ""},
      {"SiC", 14, "Si", 0.2164, ""},
      {"AlphaQuartz", 14, "Si", 0.616, ""},
      {"AlphaQuartz", 8, "O", 1.058, ""},
      {"Iron", 26, "Fe", 0.5761, ""},
      {"Sapphire", 13, "Al", 0.107, ""},
      {"InSb", 49, "In", 1.3422, ""},
      {"InSb", 51, "Sb", 1.1201, ""},
      {"GaAs", 31, "Ga", 0.622, ""},
      {"GaAs", 33, "As", 0.483, ""},
      {"Ge", 32, "Ge", 0.5661, ""},
      {"Diamond", 6, "C", 0.143, ""},
      {"KAP", 6, "C", 0.597, "elemental crystal Graphite"},
      {"Beryl", 14, "Si", 0.4632, "no B is sourced for Si in Beryl"},
      {"NaCl", 11, "Na", -1.0, ""},
      {"LaB6", 5, "B", -1.0, ""},
  };
  const DebyeWallerTable& dw = crystal_tool::shipped_tables().debye_waller;
  for (const Case& c : cases) {
    const auto choice = crystal_tool::choose_debye_waller(c.crystal, c.z, c.symbol, {}, dw);
    if (c.b < 0.0) {
      EXPECT_FALSE(choice) << c.crystal << ' ' << c.symbol;
      continue;
    }
    ASSERT_TRUE(choice) << c.crystal << ' ' << c.symbol;
    EXPECT_EQ(choice->b, c.b) << c.crystal << ' ' << c.symbol;
    if (*c.note == '\0') EXPECT_EQ(choice->note, "") << c.crystal << ' ' << c.symbol;
    else EXPECT_NE(choice->note.find(c.note), std::string::npos) << choice->note;
  }
  // A value given on the command line wins over a sourced one and needs no note.
  const auto given = crystal_tool::choose_debye_waller("Si", 14, "Si", {{14, "Si", 0.7}}, dw);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->b, 0.7);
  EXPECT_EQ(given->note, "");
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
      {"Si\t14\tSi\t0.46\tBEST\n", "line 1: expected crystal, Z, symbol, B, choice, T, method and source"},
      {"Si\t14\tSi\t-0.5\tBEST\t293\tm\ts\n", "line 1: bad B \"-0.5\""},
      {"Si\t14\tSi\tinf\tBEST\t293\tm\ts\n", "line 1: bad B \"inf\""},
      {"# c\nSi\t14\tSi\t0.46\tBEST\t293\tm\ts\nSi\t14\tSi\t0.5\tBEST\t293\tm\ts\n", "line 3: Si Z 14 given twice"},
      {"*\t14\tSi\t0.46\te\t293\tm\ts\n*\t14\tSi\t0.5\te\t293\tm\ts\n", "line 2: * Z 14 given twice"},
  };
  for (const Case& c : debye_waller_cases) EXPECT_EQ(crystal_tool::parse_debye_waller(c.text).error, c.fault);

  const auto parsed = crystal_tool::parse_form_factors("# c\n\n6 C 1 2 3 4 5 6 7 8 9 10 11\r\n");
  ASSERT_TRUE(parsed) << parsed.error;
  EXPECT_EQ(parsed.value->at(6)[5], 6.0);
  EXPECT_EQ(parsed.value->at(6)[10], 11.0);
  // Blanks inside a citation stay in it; a crystal row and an elemental row of one element coexist.
  const auto b = crystal_tool::parse_debye_waller(
      "SiC\t14\tSi\t0.2164\tonly value\t293\tcalc\tGao & Peng (1999)\tx\r\n*\t14\tSi\t0.46\telemental crystal "
      "Si\tRT\te\tD&H\n");
  ASSERT_TRUE(b) << b.error;
  EXPECT_EQ(b.value->by_crystal.at({"SiC", 14}).source, "Gao & Peng (1999)");
  EXPECT_EQ(b.value->elemental.at(14).b, 0.46);
}

}  // namespace
