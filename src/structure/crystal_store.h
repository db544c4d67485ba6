#pragma once
// The crystal data of one reflection, kept for the whole run: filled by the
// read call, only read by compute calls.
#include <array>
#include <cstdint>

#include "records/complex_value.h"
#include "structure/file_name.h"

namespace structure {

using records::Complex;

// Fixed capacities; every count is checked against them where it is read.
inline constexpr int max_atom_kinds = 100;
inline constexpr int max_energy_points = 1000;
inline constexpr int max_coefficients = 11;
// An energy table needs both ends of an interval.
inline constexpr int min_energy_points = 2;
inline constexpr int min_coefficients = 1;

template <typename T>
using PerKind = std::array<T, max_atom_kinds>;
using EnergyTable = std::array<std::array<double, max_energy_points>, max_atom_kinds>;

// Tables are indexed from 0 here: atom kind j of the file is entry j - 1.
struct CrystalStore {
  FileName filename{};                                      // file of the last complete read
  double rn = 0.0;                                          // e^2/(mc^2)/V, cm^-2
  double d_spacing = 0.0;                                   // cm
  std::int32_t nbatom = 0;                                  // atom kinds in use
  PerKind<std::int32_t> atnum{};                            // Z
  PerKind<double> fract{};                                  // occupancy
  PerKind<double> temper{};                                 // ready temperature factor, not a B value
  PerKind<double> g_0{};                                    // forward geometrical factor, also the weight of temper
  PerKind<Complex> g{};                                     // geometrical factor for H
  PerKind<Complex> g_bar{};                                 // geometrical factor for -H
  PerKind<std::int32_t> nf0coeff{};                         // each kind's own form-factor coefficient count
  PerKind<std::array<double, max_coefficients>> f0coeff{};  // a..., c, b...
  std::int32_t npoint = 0;                                  // energy points in use
  std::array<double, max_energy_points> energy{};           // eV, ascending
  EnergyTable fp{};                                         // f' [kind][point]
  EnergyTable fpp{};                                        // f'' [kind][point]
};

CrystalStore& crystal_store();

}  // namespace structure
