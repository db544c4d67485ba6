#pragma once
// Everything one run owns, from the run parameters to the curve arrays.
#include <array>
#include <cstdint>

#include "model/quantities.h"

namespace run {

// Channels of a run.
inline constexpr int console_unit = 6;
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

using model::CrystalValues;
using model::Geometry;
using Model = model::PenningPolderQuantities;

// Curve arrays, point i at index i - 1.
struct Curve {
  using Column = std::array<double, curve_capacity>;
  Column Y{}, THETA_INC{}, Reflectivity{}, c2{}, c3{}, c4{};
};

struct RunState {
  Parameters parameters;
  std::int32_t NTOT = 0;  // the curve has NTOT + 1 points
  CrystalValues crystal;
  Geometry geometry;
  Model model;
  Curve curve;
};

}  // namespace run
