#include "structure/crystal_fh.h"

#include "structure/crystal_compute.h"
#include "structure/crystal_read.h"

namespace structure {

bool crystal_fh(const std::int32_t& flag, const FileName& file_name, const double& energy, const double& theta,
                Complex& F_H, Complex& F_HBAR, Complex& F_0, Complex& PSI_H, Complex& PSI_HBAR, Complex& PSI_0,
                Complex& REFRAC, double& RN, double& D_SPACING) {
  if (flag < 0) {
    read_crystal_file(file_name, RN, D_SPACING);
    return true;
  }
  return compute_structure_factors(flag, energy, theta, F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC, RN);
}

}  // namespace structure
