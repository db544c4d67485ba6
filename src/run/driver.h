#pragma once
// One run of bendoscope, from opening the result files to the final console line.

namespace run {

// Returns after a complete run; every other end of the run leaves through the
// channel layer (aborts, error reports, crystal data failures).
void run_bendoscope();

}  // namespace run
