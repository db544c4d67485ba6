#pragma once
// The Takagi–Taupin solver's setting from the quantities of a Penning–Polder
// run, so that both theories see the same crystal and the same setup. It lives
// in the model, which knows both: the solver knows nothing of the program.
#include <complex>
#include <cstdint>
#include <optional>

#include "takagi_taupin/setting.h"

namespace model {

struct TakagiTaupinRunQuantities {
  std::complex<double> PSI_0{}, PSI_H{}, PSI_HBAR{};  // the structure-factor computation's psi values
  double LAMBDA = 0.0;                                // m
  double D_SPACING = 0.0;                             // cm
  double TETAB = 0.0;                                 // rad
  double ALPHA = 0.0;                                 // asymmetry angle, rad
  double thickness_m = 0.0;
  double radius_m = 0.0;  // 0 is flat
  double poisson_ratio = 0.224;
  std::int32_t polarization = 1;  // 1 s, 2 p, 3 unpolarized
  takagi_taupin::Holding holding = takagi_taupin::Holding::free;
  std::optional<takagi_taupin::Elasticity> elasticity{};  // empty: isotropic, poisson_ratio and holding
};

// χ = -conj(ψ) for each of the three. Throws std::invalid_argument for a polarization
// code other than 1, 2, 3.
takagi_taupin::Setting takagi_taupin_setting_from_run(const TakagiTaupinRunQuantities& run);

}  // namespace model
