#pragma once
// The values a setup may hold before the library computes with it. The
// program's run takes whatever its input file gives (a value that is not a
// number flows into its files); the library refuses such a setup instead of
// handing back a curve of zeros.
#include <optional>
#include <string>

#include "model/penning_polder_names.h"

namespace model {

// The first value out of its range, as "<field> = <value>: <allowed range>", in
// the order of the fields; nothing when every value may be used:
//   photon_energy_eV  finite, above 0
//   radius_m          finite (0 stands for flat, a negative radius bends the other way)
//   asymmetry_deg     finite
//   thickness_mm      finite, at least 0 (0 stands for 1000 mm)
//   poisson_ratio     in (-1, 0.5]
// The polarization code is the program's own check (derive()).
std::optional<std::string> setup_out_of_range(const Setup& setup);

// The lowest photon energy, eV, at which a reflection of this lattice spacing
// (cm) has a Bragg angle: the wavelength is then twice the spacing.
double cutoff_energy_eV(double d_spacing_cm);

// A value as the messages show it: the shortest text that reads back as the
// same double ("nan", "inf" and "-inf" for the others).
std::string value_text(double value);

}  // namespace model
