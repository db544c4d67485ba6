#pragma once
// The quantities of one setup under the names the program gives them, grouped
// by the stage that sets them. The program's run and the library share them.
#include "numeric/complex.h"

namespace penning_polder {

using numeric::Complex;

// Crystal values at the photon energy and the Bragg angle.
struct CrystalValues {
  Complex F_H, F_HBAR, F_0;        // structure factors for H, -H and (0,0,0)
  Complex PSI_H, PSI_HBAR, PSI_0;  // susceptibilities (psi values)
  Complex REFRAC;                  // refraction index 1 - delta - i beta
  Complex STRUCT;                  // sqrt(F_H F_HBAR), "F(h,k,l)"
  double RN = 0.0;                 // e^2/(mc^2)/V, cm^-2
  double D_SPACING = 0.0;          // cm
  double T = 1.0;                  // average temperature factor
  double DELTA_REF = 0.0;          // delta
  double ABSORP = 0.0;             // linear absorption coefficient, cm^-1
  double ratio = 0.0;              // sin(theta)/lambda, 1/Angstrom
};

// Diffraction geometry and susceptibilities.
struct Geometry {
  double LAMBDA_A = 0.0;  // wavelength, Angstrom
  double LAMBDA = 0.0;    // wavelength, m
  double TETAB = 0.0;     // Bragg angle, rad
  double MU = 0.0;        // linear absorption coefficient, 1/m
  double VCELL = 0.0;     // unit-cell volume, m^3
  double ALPHA = 0.0;     // asymmetry angle, rad
  double ALPHA_T = 0.0;   // asymmetry angle from the symmetric transmission case, rad
  double GAMMA0 = 0.0;    // direction cosine of the incident beam
  double GAMMAH = 0.0;    // direction cosine of the diffracted beam
  double B = 0.0;         // asymmetry factor GAMMA0 / GAMMAH
  double POLFAC = 0.0;    // polarization factor
  Complex str;            // sqrt(F_H F_HBAR)
  Complex SQPSI;          // sqrt(PSI_H PSI_HBAR)
  double CHISCALE = 0.0;  // structure factor to susceptibility, 1/m^2
  double CHI0I = 0.0;     // imaginary part of the mean susceptibility
  double CHI0R = 0.0;     // real part of the mean susceptibility
  double CHIHI = 0.0;     // absorptive part of the Fourier susceptibility
  Complex CHIH;           // Fourier susceptibility
};

// The setup-wide quantities of the Penning-Polder model.
struct PenningPolderQuantities {
  double EXTLEN = 0.0;   // extinction length, m
  double RMIN = 0.0;     // smallest radius the theory allows, m
  double PENDLEN = 0.0;  // pendellösung length, m
  double BETAC = 0.0;    // critical beta, 1/m
  double YSCALE = 0.0;   // angle one unit of Y stands for, rad
  double KAPPA = 0.0;    // CHIHI / CHI0I
  double DTHETA0 = 0.0;  // shift of the curve's centre by refraction, rad
  double BETA = 0.0;     // deformation parameter, 1/m
  double FRACT = 0.0;    // fraction of new wavefields
};

// Incidence and exit angles referred to the crystal surface, degrees.
struct SurfaceAngles {
  double incidence = 0.0;
  double exit = 0.0;
};

}  // namespace penning_polder
