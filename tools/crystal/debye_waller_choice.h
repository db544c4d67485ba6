#pragma once
// Which temperature factor an element of a crystal gets.
#include <optional>
#include <string>
#include <vector>

#include "element_tables.h"
#include "options.h"

namespace crystal_tool {

struct DebyeWallerChoice {
  double b = 0.0;    // Angstrom^2
  std::string note;  // set when the value is not sourced for this crystal
};

// In order: the last --debye-waller for the element, the value sourced for
// this crystal, the value in the element's elemental crystal (with a note).
// None when there is no value at all.
std::optional<DebyeWallerChoice> choose_debye_waller(const std::string& crystal, int z, const std::string& symbol,
                                                     const std::vector<DebyeWallerOverride>& overrides,
                                                     const DebyeWallerTable& table);

}  // namespace crystal_tool
