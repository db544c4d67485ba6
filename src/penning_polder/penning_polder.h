#pragma once
// Penning–Polder model of the bent crystal: the setup-wide quantities, then
// the row of one point of the curve.
#include <array>

#include "penning_polder/quantities.h"

namespace penning_polder {

// Re(N / D) by a scaled division, so that no intermediate overflows.
double extinction_length(double N, const Complex& D);

// EXTLEN, RMIN, PENDLEN, BETAC, YSCALE, KAPPA, DTHETA0, BETA, FRACT.
PenningPolderQuantities derive_penning_polder(const Geometry& g, double radius_m, double poisson_ratio,
                                              const Complex& PSI_H);

// Strictly: an equal RMIN, or one that is not a number, is no warning.
constexpr bool radius_too_small(const PenningPolderQuantities& m, double radius) { return m.RMIN > radius; }

// The eight values of a point in the order of the program's curve file:
// theta_inc (mrad), theta_ref (mrad), theta_inc (deg), Y, c4, c3, c2, Reflectivity.
inline constexpr int row_columns = 8;
using Row = std::array<double, row_columns>;
enum RowColumn : int { row_theta_inc, row_theta_ref, row_theta_deg, row_y, row_c4, row_c3, row_c2, row_reflectivity };

// theta_inc in mrad at Y: a larger Y is a smaller incident deviation.
double incident_deviation_mrad(double Y, const PenningPolderQuantities& m);

// The row at Y. A branch that does not apply leaves its components 0.
Row point_row(double Y, double thickness_m, const Geometry& g, const PenningPolderQuantities& m);

}  // namespace penning_polder
