/*
 * Gives a crystal's short structure description from a fixed table of name and text pairs. The
 * lookup goes through the pairs from the front and compares whole names, case included, so "Si"
 * finds neither "Si2" nor "Si_NIST". Texts repeat, as for "AlphaAlumina" and "Sapphire", so a
 * description does not identify a crystal.
 */
#include "structure_names.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace crystal_tool {
namespace {

// Read off xraylib's cells and atom positions.
constexpr std::pair<std::string_view, std::string_view> names[] = {
    {"AlphaAlumina", "corundum alpha-Al2O3, trigonal"},
    {"AlphaQuartz", "alpha-quartz SiO2, trigonal"},
    {"Aluminum", "fcc"},
    {"Be", "hcp"},
    {"Beryl", "beryl Be3Al2Si6O18, hexagonal"},
    {"Copper", "fcc"},
    {"CsCl", "CsCl type, simple cubic"},
    {"CsF", "rock salt"},
    {"Diamond", "diamond cubic"},
    {"GaAs", "zinc blende"},
    {"GaP", "zinc blende"},
    {"GaSb", "zinc blende"},
    {"Ge", "diamond cubic"},
    {"Gold", "fcc"},
    {"Graphite", "hexagonal graphite, AB stacking"},
    {"InAs", "zinc blende"},
    {"InP", "zinc blende"},
    {"InSb", "zinc blende"},
    {"Iron", "fcc gamma-Fe (iron at room temperature is bcc alpha-Fe)"},
    {"KAP", "potassium acid phthalate, orthorhombic, H not listed"},
    {"KCl", "rock salt"},
    {"KTP", "KTiOPO4, orthorhombic"},
    {"LaB6", "CaB6 type, simple cubic"},
    {"LaB6_NIST", "CaB6 type, simple cubic (lattice constant of the NIST standard)"},
    {"LiF", "rock salt"},
    {"LiNbO3", "lithium niobate, trigonal"},
    {"Muscovite", "muscovite mica 2M1, monoclinic"},
    {"NaCl", "rock salt"},
    {"PET", "pentaerythritol, tetragonal, H not listed"},
    {"Platinum", "fcc"},
    {"RbAP", "rubidium acid phthalate, orthorhombic, H not listed"},
    {"Sapphire", "corundum alpha-Al2O3, trigonal"},
    {"Si", "diamond cubic"},
    {"Si2", "diamond cubic, origin at an inversion centre"},
    {"SiC", "zinc blende 3C-SiC"},
    {"Si_NIST", "diamond cubic (lattice constant of the NIST standard)"},
    {"Titanium", "hcp alpha-Ti"},
    {"TlAP", "thallium acid phthalate, orthorhombic, H not listed"},
};

}  // namespace

// The view returned points into a string literal of the table, not into `crystal`, so it stays
// valid after the caller's string is gone. Nothing is allocated, and the table is constant, so
// threads may call this at the same time.
std::string_view structure_name(std::string_view crystal) {
  const auto found =
      std::find_if(std::begin(names), std::end(names), [&](const auto& entry) { return entry.first == crystal; });
  // The `end` check has to come before `found->second`, since the end iterator points at no entry.
  return found == std::end(names) ? std::string_view{} : found->second;
}

}  // namespace crystal_tool
