#pragma once
// The read call: loads a crystal data file into the store.
#include "structure/crystal_fh.h"

namespace structure {

// The channel the crystal data file is read on; open only during the read.
inline constexpr int crystal_unit = 25;

// Reads `name` into the store and hands back its RN and d-spacing. A file that
// cannot be opened or read, or that breaks a limit of the store, ends the run
// with its console lines; a file that ends early ends it with the internal-error
// report.
void read_crystal_file(const FileName& name, double& RN, double& D_SPACING);

}  // namespace structure
