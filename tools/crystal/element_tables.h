#pragma once
// Per-element data the tool ships: Waasmaier-Kirfel form-factor coefficients
// and room-temperature Debye-Waller B values, both keyed by atomic number.
#include <array>
#include <map>
#include <string_view>

#include "result.h"

namespace crystal_tool {

// a1..a5, c, b1..b5: the order in which the crystal data file lists them.
inline constexpr int form_factor_count = 11;
using FormFactor = std::array<double, form_factor_count>;
using FormFactorTable = std::map<int, FormFactor>;
using DebyeWallerTable = std::map<int, double>;  // B in Angstrom^2

struct ElementTables {
  FormFactorTable form_factors;
  DebyeWallerTable debye_waller;
};

// Rows of "Z symbol value...", '#' lines are comments. The error names the
// first bad line.
Result<FormFactorTable> parse_form_factors(std::string_view text);
Result<DebyeWallerTable> parse_debye_waller(std::string_view text);

// The tables built into the program from tools/data.
const ElementTables& shipped_tables();

}  // namespace crystal_tool
