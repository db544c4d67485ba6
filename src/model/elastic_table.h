#pragma once
// The compiled-in table of cubic crystals' elastic constants (src/model/elastic_constants.tsv),
// each row with the sources and temperature of its values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model {

struct ElasticConstants {
  std::string crystal;
  double C11_GPa = 0.0, C12_GPa = 0.0, C44_GPa = 0.0;
  std::string temperature;
  std::string elastic_source;
  double lattice_constant_m = 0.0;
  std::string lattice_source;
};

// The rows in the file's order. Throws std::logic_error on a malformed table (a build defect).
std::vector<ElasticConstants> elastic_table();
// The row of `crystal`, its name compared without regard to case; empty when there is none.
std::optional<ElasticConstants> elastic_constants(std::string_view crystal);

// The table's text as compiled in.
std::string_view elastic_table_text();

}  // namespace model
