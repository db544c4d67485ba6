#pragma once
// Everything one run owns, from the run parameters to the curve arrays.
#include <array>
#include <cstdint>

#include "records/channels.h"
#include "records/complex_value.h"

namespace run {

using records::Complex;

// Channels of a run.
using records::console_unit;
inline constexpr int curve_unit = 10;
inline constexpr int input_unit = 11;
inline constexpr int info_unit = 12;

inline constexpr std::int32_t curve_capacity = 2000;  // points
inline constexpr std::int32_t max_point_count = curve_capacity - 1;  // NTOT; the curve has NTOT + 1 points

// The twelve records of the input file; the defaults stand until a record replaces them.
struct Parameters {
  std::array<char, 80> crystal_file{};  // blank-padded
  std::array<char, 160> title{};        // blank-padded
  double photon_energy = 33169.0;       // eV
  std::int32_t geometry = 2;            // echoed only
  double y_min = -15.0;
  double y_max = 25.0;
  double y_step = 0.10000000149011612;  // single-precision 0.1
  std::int32_t polarization = 1;
  double radius = 12.979999542236328;   // m; single-precision 12.98
  // Degrees as read; radians once the geometry is derived.
  double asymmetry_angle = 63.779998779296875;  // single-precision 63.78
  // mm as read; m once converted.
  double thickness = 0.699999988079071;  // single-precision 0.7
  double poisson_ratio = 0.224;
};

// The outputs of crystal_fh; RN and D_SPACING come from the read call.
struct CrystalValues {
  Complex F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC;
  double RN = 0.0;
  double D_SPACING = 0.0;  // cm
};

// Diffraction geometry and susceptibilities, each set once.
struct Geometry {
  std::int32_t NTOT = 0;
  double LAMBDA_A = 0.0;  // Å
  double LAMBDA = 0.0;    // m
  double TETAB = 0.0;     // rad
  double MU = 0.0;        // 1/cm, then 1/m
  double VCELL = 0.0;     // m³
  double ALPHA = 0.0;     // rad
  double ALPHA_T = 0.0;   // rad, from the symmetric transmission case
  double GAMMA0 = 0.0;
  double GAMMAH = 0.0;
  double B = 0.0;
  double POLFAC = 0.0;
  Complex str;
  Complex SQPSI;
  double CHISCALE = 0.0;  // 1/m²
  double CHI0I = 0.0;
  double CHI0R = 0.0;
  double CHIHI = 0.0;
  Complex CHIH;
};

// Run-wide quantities of the Penning–Polder model.
struct Model {
  double EXTLEN = 0.0;   // m
  double RMIN = 0.0;     // m
  double PENDLEN = 0.0;  // m
  double BETAC = 0.0;    // 1/m
  double YSCALE = 0.0;   // rad per unit of Y
  double KAPPA = 0.0;
  double DTHETA0 = 0.0;  // rad
  double BETA = 0.0;     // 1/m
  double FRACT = 0.0;
};

// Curve arrays, point i at index i - 1.
struct Curve {
  using Column = std::array<double, curve_capacity>;
  Column Y{}, THETA_INC{}, Reflectivity{}, c2{}, c3{}, c4{};
};

struct RunState {
  Parameters parameters;
  CrystalValues crystal;
  Geometry geometry;
  Model model;
  Curve curve;
};

}  // namespace run
