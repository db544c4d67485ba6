#pragma once
// The compute call: structure factors and optical constants from the store.
#include <cstdint>

#include "structure/crystal_fh.h"

namespace structure {

// Computes at photon energy `energy` (eV) and glancing angle `theta` (rad).
// A negative RN is first replaced by the file's. flag >= 4 also writes the
// report on channel `flag`. An energy outside the grid is reported on the
// console and gives false, with the outputs left as they were.
bool compute_structure_factors(std::int32_t flag, double energy, double theta, Complex& F_H, Complex& F_HBAR,
                               Complex& F_0, Complex& PSI_H, Complex& PSI_HBAR, Complex& PSI_0, Complex& REFRAC,
                               double& RN);

}  // namespace structure
