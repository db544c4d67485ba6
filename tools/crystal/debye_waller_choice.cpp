/*
 * Picks the temperature factor B for one element of one crystal, trying the overrides, then the
 * crystal's own entry, then the elemental one; only the last carries a note, and nullopt means
 * none exists.
 */
#include "debye_waller_choice.h"

#include "number_format.h"

namespace crystal_tool {

std::optional<DebyeWallerChoice> choose_debye_waller(const std::string& crystal, int z, const std::string& symbol,
                                                     const std::vector<DebyeWallerOverride>& overrides,
                                                     const DebyeWallerTable& table) {
  // Searched from the back so the last duplicate wins: Si=0.5 followed by Si=0.7 gives 0.7.
  for (auto it = overrides.rbegin(); it != overrides.rend(); ++it)
    if (it->z == z) return DebyeWallerChoice{it->b, {}};
  if (const auto found = table.by_crystal.find({crystal, z}); found != table.by_crystal.end())
    return DebyeWallerChoice{found->second.b, {}};
  const auto elemental = table.elemental.find(z);
  if (elemental == table.elemental.end()) return std::nullopt;
  const SourcedB& e = elemental->second;
  return DebyeWallerChoice{e.b, "no B is sourced for " + symbol + " in " + crystal + "; used " + number_text(e.b) +
                                    " A^2, its value in its " + e.chosen + " (" + e.source + "); --debye-waller " +
                                    symbol + "=B gives another"};
}

}  // namespace crystal_tool
