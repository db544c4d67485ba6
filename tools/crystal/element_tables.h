#pragma once
// Data the tool ships: Waasmaier-Kirfel form-factor coefficients per element,
// and room-temperature Debye-Waller B values per crystal and element, each
// with its citation.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "result.h"

namespace crystal_tool {

// a1..a5, c, b1..b5: the order in which the crystal data file lists them.
inline constexpr int form_factor_count = 11;
using FormFactor = std::array<double, form_factor_count>;
using FormFactorTable = std::map<int, FormFactor>;

struct SourcedB {
  double b = 0.0;      // Angstrom^2
  std::string chosen;  // why this row: "BEST", "only value", "elemental crystal Graphite", ...
  std::string source;  // the citation
};

struct DebyeWallerTable {
  std::map<std::pair<std::string, int>, SourcedB> by_crystal;  // (xraylib name, Z)
  std::map<int, SourcedB> elemental;                           // Z -> the value in the element's elemental crystal
};

struct ElementTables {
  FormFactorTable form_factors;
  DebyeWallerTable debye_waller;
};

// '#' lines are comments; the error names the first bad line.
// Form factors: blank-separated rows "Z symbol a1..a5 c b1..b5".
Result<FormFactorTable> parse_form_factors(std::string_view text);
// Temperature factors: tab-separated rows "crystal Z symbol B chosen T method
// source ..."; crystal '*' marks an elemental-crystal value.
Result<DebyeWallerTable> parse_debye_waller(std::string_view text);

// The tables built into the program from tools/data.
const ElementTables& shipped_tables();

}  // namespace crystal_tool
