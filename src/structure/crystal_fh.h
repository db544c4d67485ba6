#pragma once
// Structure factors and optical constants of one crystal reflection.
#include <cstdint>

#include "records/complex_value.h"
#include "structure/file_name.h"

namespace structure {

using records::Complex;

// flag < 0: read the crystal data file into the store (sets RN and D_SPACING).
// flag 0..3: compute from the store; flag >= 4: compute, then report on channel `flag`.
// Returns false when a compute call finds the energy outside the file's grid;
// the outputs are then left as they were.
[[nodiscard]] bool crystal_fh(const std::int32_t& flag, const FileName& file_name, const double& energy,
                              const double& theta, Complex& F_H, Complex& F_HBAR, Complex& F_0, Complex& PSI_H,
                              Complex& PSI_HBAR, Complex& PSI_0, Complex& REFRAC, double& RN, double& D_SPACING);

}  // namespace structure
