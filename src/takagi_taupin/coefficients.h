#pragma once
// The coefficients of the depth equations at one glancing angle θ = θB + Δθ.
//
// With ξ = Dh / D0 the amplitudes obey, from the entrance surface z = 0 down to z = -t,
//   dξ/dz  =  i [ cb ξ² + (c0 + β + s(z)) ξ + ch ]
//   dD0/dz = -i [ g0 + gb ξ ] D0
// and s(z) is the deformation term (deformation.h).
#include <complex>

#include "takagi_taupin/setting.h"

namespace takagi_taupin {

using cplx = std::complex<double>;

// Angles and direction cosines of the two beams at θ.
struct ScanGeometry {
  double theta = 0.0;                   // glancing angle, rad
  double gamma_0 = 0.0, gamma_h = 0.0;  // sin(α - θ), sin(α + θ)
  double q_0 = 0.0, q_h = 0.0;          // 1/γ0 and -1/γh: reciprocals signed by the waves' z direction
  double incidence = 0.0;               // a0 = π + θ - α, to the surface
  double exit = 0.0;                    // ah = θ - π + α
  double diffraction_vector = 0.0;      // φ = π - α, to the surface
};

ScanGeometry scan_geometry(const Setting& setting, double dtheta_rad);

// C: 1 for s; cos 2θ for p.
double polarization_factor(bool p_polarized, double theta);

struct Coefficients {
  ScanGeometry geometry;
  double k = 0.0, h = 0.0;       // wave number 2π/λ and reciprocal-lattice length 2π/d, 1/m
  cplx c_0, c_h, c_b, g_0, g_b;  // 1/m
  double beta = 0.0;             // deviation from the Bragg condition, 1/m
};

Coefficients coefficients(const Setting& setting, double dtheta_rad, double polarization_factor);

}  // namespace takagi_taupin
