#pragma once
// The compute call's arithmetic: structure factors and optical constants from
// a store. It writes nothing; the program's compute call and the model
// library report what it finds each in their own way.
#include "structure/crystal_report.h"
#include "structure/crystal_store.h"

namespace structure {

// Form-factor fits hold up to this sin(theta)/lambda (1/Angstrom); beyond it
// a compute call warns.
inline constexpr double ratio_fit_limit = 2.0;

// The grid ends are in range; an empty store has no range.
bool in_energy_range(const CrystalStore& s, double energy);

// At photon energy `energy` (eV, in range) and glancing angle `theta` (rad),
// with the scattering constant RN (cm^-2): every value of the report.
void compute_structure(const CrystalStore& s, double energy, double theta, double RN, StructureReport& r);

}  // namespace structure
