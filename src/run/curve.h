#pragma once
// Penning–Polder reflectivity curve of the bent crystal: the run-wide model
// quantities, then one point at a time.
#include <array>
#include <cstdint>

#include "run/run_state.h"

namespace run {

// Re(N / D) by a scaled division, so that no intermediate overflows.
double extinction_length(double N, const Complex& D);

// EXTLEN, RMIN, PENDLEN, BETAC, YSCALE, KAPPA, DTHETA0, BETA, FRACT.
// `p` holds the radius in m and the thickness in m.
Model derive_model(const Geometry& g, const Parameters& p, const Complex& PSI_H);

// Strictly: an equal RMIN, or one that is not a number, is no warning.
constexpr bool radius_too_small(const Model& m, double radius) { return m.RMIN > radius; }

// Components of points 1 .. NTOT + 1 set to 0; a branch that does not apply leaves them so.
void clear_curve(Curve& curve, std::int32_t NTOT);

// The eight values of a curve row, in the order of the curve file's columns.
using Row = std::array<double, 8>;

// Fills point i (1-based) of the curve and returns its row.
Row compute_point(Curve& curve, std::int32_t i, const Parameters& p, const Geometry& g, const Model& m);

}  // namespace run
