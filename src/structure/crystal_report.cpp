/*
 * Writes the results of one structure-factor calculation as a readable block: source and
 * conditions, one part per atom kind, then the sums and optical constants. Computed values come
 * from the report, while the file name, atom data, scattering constant and d-spacing come from the
 * shared crystal store. The store must therefore still hold the crystal the report was computed
 * from.
 */
#include "structure/crystal_report.h"

#include <string_view>

#include "numeric/constants.h"
#include "numeric/extended.h"
#include "records/list_write.h"

namespace structure {
namespace {

using numeric::degrees_per_radian;
using numeric::ld;
using numeric::stored;
using records::write_list;

// Lengths are held in cm and shown in Angstrom: at 10000 eV the wavelength of about 1.24e-8 cm
// prints as about 1.24.
constexpr double cm_to_angstrom = 1e8;
constexpr std::string_view rule = "******************************************************";

}  // namespace

void write_structure_report(std::int32_t channel, const StructureReport& r) {
  const CrystalStore& s = crystal_store();
  const std::string_view filename(s.filename.data(), s.filename.size());

  write_list(channel, {" "});
  write_list(channel, {rule});
  write_list(channel, {"Crystal data from file ", filename});
  write_list(channel, {"       at energy    = ", r.energy, " eV"});
  write_list(channel, {"                    = ", stored(ld(r.R_LAM0) * ld(cm_to_angstrom)), " Angstroms"});
  write_list(channel, {"       and at angle = ", stored(ld(r.theta) * ld(degrees_per_radian)), " degrees"});
  write_list(channel, {"                    = ", r.theta, " rads"});
  write_list(channel, {rule});
  write_list(channel, {" "});

  // The store's atom count sets how many entries of the report are read; the printed numbers start
  // at 1.
  for (std::int32_t j = 0; j < s.nbatom; ++j) {
    write_list(channel, {"For atom ", std::int32_t{j + 1}, ":"});
    write_list(channel, {"       fo + fp+ i fpp = "});
    write_list(channel, {"        ", r.F0[j], "+", r.F1[j], "+ i", r.F2[j], "= "});
    // The sum of the line above as one complex value: real part f0 + fp, imaginary part fpp.
    write_list(channel, {"        ", r.F[j]});
    write_list(channel, {"       Z = ", s.atnum[j]});
    write_list(channel, {"       Temperature factor = ", s.temper[j]});
  }

  write_list(channel, {"Structure factor F(0,0,0) = ", r.F_0});
  write_list(channel, {"Structure factor FH = ", r.F_H});
  write_list(channel, {"Structure factor FH_BAR = ", r.F_HBAR});
  write_list(channel, {"Structure factor F(h,k,l) = ", r.STRUCT});
  write_list(channel, {"Psi_0  = ", r.PSI_0});
  write_list(channel, {"Psi_H  = ", r.PSI_H});
  write_list(channel, {"Psi_HBar  = ", r.PSI_HBAR});
  write_list(channel, {"Average Temperature factor = ", r.T});
  write_list(channel, {"Refraction index = 1 - delta - i*beta :"});
  write_list(channel, {"           delta = ", r.DELTA_REF});
  // The index is 1 - delta - i*beta, so beta is its imaginary part with the sign turned.
  write_list(channel, {"            beta = ", -r.REFRAC.im});
  write_list(channel, {"Absorption coeff = ", r.ABSORP, " cm^-1"});
  write_list(channel, {" "});
  // The file's own RN, even when the caller's overrode it.
  write_list(channel, {"e^2/(mc^2)/V = ", s.rn, " cm^-2"});
  write_list(channel, {"d-spacing = ", stored(ld(s.d_spacing) * ld(cm_to_angstrom)), " Angstroms"});
  write_list(channel, {"SIN(theta)/Lambda = ", r.ratio});
  write_list(channel, {" "});
}

}  // namespace structure
