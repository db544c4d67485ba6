#pragma once
// The settings that both automatic ranges are held to: four crystals, each at
// 20-90 keV, radii 1-100 m, asymmetries 30-89 degrees, three thicknesses and
// both polarizations (900 setups a crystal).
#include <string>
#include <vector>

#include "model/model.h"

namespace range_grid {

inline const std::vector<std::string> crystals = {"Si111", "Ge220", "C111", "GaAs111"};

inline std::string crystal_path(const std::string& name) {
  return std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/" + name + ".crystal";
}

// In the order of the axes above, the last one fastest.
inline std::vector<model::Setup> setups() {
  std::vector<model::Setup> out;
  for (double energy : {20000.0, 35000.0, 50000.0, 70000.0, 90000.0})
    for (double radius : {1.0, 3.0, 10.0, 30.0, 100.0})
      for (double asymmetry : {30.0, 45.0, 60.0, 75.0, 85.0, 89.0})
        for (double thickness : {0.2, 1.0, 5.0})
          for (int polarization : {1, 2})
            out.push_back({.photon_energy_eV = energy,
                           .polarization = polarization,
                           .radius_m = radius,
                           .asymmetry_deg = asymmetry,
                           .thickness_mm = thickness});
  return out;
}

inline std::string describe(const std::string& crystal, const model::Setup& s) {
  return crystal + " E=" + std::to_string(s.photon_energy_eV) + " pol=" + std::to_string(s.polarization) +
         " R=" + std::to_string(s.radius_m) + " asym=" + std::to_string(s.asymmetry_deg) +
         " t=" + std::to_string(s.thickness_mm);
}

}  // namespace range_grid
