#pragma once
// Everything one run owns, from the run parameters to the curve arrays.
#include <array>
#include <cstdint>

#include "penning_polder/quantities.h"
#include "penning_polder/setup.h"
#include "records/channels.h"

namespace run {

// Channels of a run.
using records::console_unit;
inline constexpr int curve_unit = 10;
inline constexpr int input_unit = 11;
inline constexpr int info_unit = 12;

inline constexpr std::int32_t curve_capacity = 2000;                 // points
inline constexpr std::int32_t max_point_count = curve_capacity - 1;  // NTOT; the curve has NTOT + 1 points

// The twelve records of the input file; the defaults stand until a record
// replaces them. The setup's values and their defaults are the physics library's own.
struct Parameters {
  std::array<char, 80> crystal_file{};  // blank-padded
  std::array<char, 160> title{};        // blank-padded
  penning_polder::Setup setup;          // records 3 and 8 to 12, each in the unit its name carries
  std::int32_t geometry = 2;            // echoed only
  double y_min = -15.0;
  double y_max = 25.0;
  double y_step = 0.10000000149011612;  // single-precision 0.1
};

using penning_polder::CrystalValues;
using penning_polder::Geometry;
using Model = penning_polder::PenningPolderQuantities;

// Curve arrays, point i at index i - 1.
struct Curve {
  using Column = std::array<double, curve_capacity>;
  Column Y{}, THETA_INC{}, Reflectivity{}, c2{}, c3{}, c4{};
};

struct RunState {
  Parameters parameters;
  double thickness_m = 0.0;  // the setup's thickness in use, converted once the points are counted
  std::int32_t NTOT = 0;     // the curve has NTOT + 1 points
  CrystalValues crystal;
  Geometry geometry;
  Model model;
  Curve curve;
};

}  // namespace run
