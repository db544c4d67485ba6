#pragma once
// One reflection of one xraylib crystal, with everything the crystal data
// file holds, gathered from xraylib and the shipped element tables.
#include <string>
#include <vector>

#include "element_tables.h"
#include "options.h"
#include "records/complex_value.h"
#include "result.h"

namespace crystal_tool {

inline constexpr double electron_radius_cm = 2.8179403262e-13;  // CODATA 2018
// |F_H| / |F_0| below which a reflection is called nearly forbidden.
inline constexpr double nearly_forbidden = 1e-3;

// All atoms of one element in the cell. The element's mean occupancy sits in
// fract and g carries each atom's occupancy relative to it, so that
// g * fract sums the occupancies and g_0 stays the number of atoms.
struct AtomKind {
  int z = 0;
  std::string symbol;
  double fract = 1.0;
  double b = 0.0;       // Angstrom^2
  double temper = 1.0;  // exp(-B / (4 d^2)), d in Angstrom
  double g_0 = 0.0;
  records::Complex g;      // sum of w exp(+2 pi i (hx + ky + lz))
  records::Complex g_bar;  // the same for -H
  FormFactor f0coeff{};
  std::vector<double> fp;   // f' per energy, electrons
  std::vector<double> fpp;  // f'' per energy, positive for absorption (from the cross-section)
};

struct Reflection {
  std::string crystal;
  int h = 0, k = 0, l = 0;
  double volume = 0.0;  // cell, Angstrom^3
  double d_angstrom = 0.0;
  double d_spacing = 0.0;      // cm
  double rn = 0.0;             // electron radius / cell volume, cm^-2
  std::vector<double> energy;  // eV, ascending
  std::vector<AtomKind> kinds;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;  // values used that are not sourced for this crystal
};

Result<Reflection> build_reflection(const Request& request, const ElementTables& tables);

// The names xraylib accepts, in its order.
std::vector<std::string> known_crystals();

}  // namespace crystal_tool
