#pragma once
// The structure-factor report of a compute call.
#include <cstdint>

#include "records/complex_value.h"
#include "structure/crystal_store.h"

namespace structure {

// What a compute call found, as the report shows it; the store supplies the rest.
struct StructureReport {
  double energy = 0.0;  // eV
  double theta = 0.0;   // rad
  double ratio = 0.0;   // sin(theta)/lambda, 1/Angstrom
  double R_LAM0 = 0.0;  // wavelength, cm
  PerKind<double> F0{}, F1{}, F2{};
  PerKind<Complex> F{};
  Complex F_0, F_H, F_HBAR, STRUCT, PSI_0, PSI_H, PSI_HBAR, REFRAC;
  double T = 1.0;
  double DELTA_REF = 0.0;
  double ABSORP = 0.0;  // cm^-1
};

// Writes the report on `channel`, one free-form record per row.
void write_structure_report(std::int32_t channel, const StructureReport& r);

}  // namespace structure
