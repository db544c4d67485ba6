#pragma once
// One setting of the bent crystal, each value in the unit its name carries.
// The defaults are the program's, so a default Setup is the program's default run.
#include <cstdint>

namespace penning_polder {

struct Setup {
  double photon_energy_eV = 33169.0;
  std::int32_t polarization = 1;              // 1 s, 2 p, 3 unpolarized
  double radius_m = 12.979999542236328;       // 0 stands for 1.0e6 m (flat)
  double asymmetry_deg = 63.779998779296875;  // 90 is the symmetric transmission case
  double thickness_mm = 0.699999988079071;    // 0 stands for 1000 mm
  double poisson_ratio = 0.224;
};

}  // namespace penning_polder
