#pragma once
// Which attenuation the forward beam sees. The crystal file's f'' is
// photoabsorption, and so is the program's MU; a user counting the beam's
// losses also counts the incoherent (Compton) and coherent (Rayleigh)
// scattering of the crystal's atoms. With Attenuation::total that share is
// added to the imaginary part of chi_0 only: chi_h keeps photoabsorption, as
// the crystal file carries it.
//
// The library holds no cross-section tables: the caller passes the extra
// attenuation as a table of energies and linear attenuation coefficients
// (bendoscope.attenuation builds it from xraylib), interpolated log-log.
//
//   model::AttenuationOptions total{model::Attenuation::total, {energies_eV, mu_per_m}};
//   model::Result<model::Derived> d = model::derive(crystal, setup, total);
#include <vector>

#include "model/crystal.h"
#include "model/defaults.h"
#include "model/derived.h"
#include "model/penning_polder_names.h"
#include "model/result.h"

namespace model {

// Linear attenuation coefficients beyond photoabsorption, 1/m, at ascending
// photon energies, eV. Both positive, so that log-log interpolation holds.
struct ExtraAttenuationTable {
  std::vector<double> energy_eV;
  std::vector<double> mu_per_m;
};

struct AttenuationOptions {
  // Not defaults::attenuation: total asks for a table, and photo is the one choice without.
  Attenuation attenuation = Attenuation::photo;
  ExtraAttenuationTable extra = {};  // used with Attenuation::total only
};

// Empty when the table can be used; otherwise what is wrong with it.
std::string table_error(const ExtraAttenuationTable& table);

// log-log between the two entries around the energy; an error (kind setup)
// names an energy outside the table or a table that table_error rejects.
Result<double> extra_attenuation_per_m(const ExtraAttenuationTable& table, double energy_eV);

// Adds mu_extra_per_m (1/m) to the forward beam: MU, ABSORP, the imaginary
// parts of F_0, PSI_0 and REFRAC, CHI0I, and the Penning–Polder quantities
// that depend on them (KAPPA). chi_h, and every quantity of the structure
// factors for H and -H, stay; so do RMIN and the warnings.
void add_forward_attenuation(Derived& d, double mu_extra_per_m);

// derive(), then with Attenuation::total the table's value at the setup's
// photon energy added to the forward beam. The errors are derive()'s, then
// extra_attenuation_per_m()'s.
Result<Derived> derive(const Crystal& crystal, const Setup& setup, const AttenuationOptions& attenuation);

// What a caller needs to compute the crystal's cross sections per cell.
struct AtomKind {
  int atomic_number = 0;
  double atoms_in_cell = 0.0;  // sites in the cell x their mean occupancy
};
std::vector<AtomKind> atom_kinds(const Crystal& crystal);
// The unit-cell volume that RN (e^2/(mc^2)/V) implies, m^3: the program's VCELL.
double cell_volume_m3(const Crystal& crystal);

}  // namespace model
