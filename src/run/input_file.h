#pragma once
// The twelve records of the input file, and the changes the run parameters
// undergo before they are used.
#include "run/run_state.h"

namespace run {

// Opens, reads and closes the input file. Records 1 and 2 are taken whole;
// records 3 to 12 hold one value each. Any failure ends the run with the
// error report; a null value keeps the default.
void read_input_file(Parameters& p);

// A thickness of exactly 0 stands for 1000 mm, a radius of exactly 0 for 1.0e6 m:
// the values then stand as they are used, each in its own unit.
void replace_zero_values(Parameters& p);

}  // namespace run
