// The compiled-in elastic-constant table against its sources: every value as the cited source
// prints it, every row with a source and a temperature, and a crystal without a row is not guessed.
#include "model/elastic_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Printed {
  const char* crystal;
  double C11, C12, C44;  // GPa
  const char* source;    // a part of the row's citation
  double a_A;            // lattice constant, angstrom
  const char* lattice_source;
};

// CRC Handbook of Chemistry and Physics, 82nd ed. (2001), elastic constants of single crystals;
// Grimsditch & Ramdas, Phys. Rev. B 11, 3139 (1975); CODATA 2018's lattice parameter of
// silicon, 543.1020511 pm; xraylib 4.0.0's Crystals.dat for the others.
const Printed printed[] = {
    {"Si", 165.78, 63.94, 79.62, "CRC Handbook of Chemistry and Physics, 82nd ed. (2001)", 5.431020511, "CODATA 2018"},
    {"Ge", 128.35, 48.23, 66.66, "CRC Handbook of Chemistry and Physics, 82nd ed. (2001)", 5.65735, "xraylib 4.0.0"},
    {"GaAs", 118.77, 53.72, 59.44, "CRC Handbook of Chemistry and Physics, 82nd ed. (2001)", 5.6537, "xraylib 4.0.0"},
    {"diamond", 1079, 124, 578, "Grimsditch and A. K. Ramdas, Phys. Rev. B 11, 3139 (1975)", 3.56679, "xraylib 4.0.0"},
};

TEST(ElasticTable, EveryValueIsItsSourcesWithItsCitationAndTemperature) {
  const auto rows = model::elastic_table();
  ASSERT_EQ(rows.size(), std::size(printed));  // a new row needs its printed values here
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Printed& p = printed[i];
    const model::ElasticConstants& r = rows[i];
    SCOPED_TRACE(p.crystal);
    EXPECT_EQ(r.crystal, p.crystal);
    EXPECT_EQ(r.C11_GPa, p.C11);
    EXPECT_EQ(r.C12_GPa, p.C12);
    EXPECT_EQ(r.C44_GPa, p.C44);
    EXPECT_EQ(r.lattice_constant_m, p.a_A * 1e-10);
    EXPECT_NE(r.elastic_source.find(p.source), std::string::npos) << r.elastic_source;
    EXPECT_NE(r.lattice_source.find(p.lattice_source), std::string::npos) << r.lattice_source;
    EXPECT_FALSE(r.temperature.empty());
  }
}

// The library carries the file's text: nothing reads the source tree at run time, and the
// build is not left behind an edit of the table.
TEST(ElasticTable, CompiledInTextIsTheDataFile) {
  std::ifstream in(std::string(BENDOSCOPE_SOURCE_DIR) + "/src/model/elastic_constants.tsv");
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(model::elastic_table_text(), text.str());
}

TEST(ElasticTable, LooksUpWithoutRegardToCaseAndNeverGuesses) {
  EXPECT_EQ(model::elastic_constants("DIAMOND")->C44_GPa, 578);
  EXPECT_EQ(model::elastic_constants("gaas")->crystal, "GaAs");
  EXPECT_FALSE(model::elastic_constants("InSb"));
  EXPECT_FALSE(model::elastic_constants("S"));
  EXPECT_FALSE(model::elastic_constants(""));
}

}  // namespace
