#pragma once
// The run's curve: the Y grid of the input file, point by point into the
// curve arrays.
#include <cstdint>

#include "penning_polder/penning_polder.h"
#include "run/run_state.h"

namespace run {

using penning_polder::Row;

// NTOT = trunc((y_max - y_min) / y_step + 1) on the extended value itself;
// INT32_MIN when that value is not finite or leaves the int32 range.
std::int32_t point_count(double y_min, double y_max, double y_step);

// Y of point i (1-based): (i - 1)·y_step + y_min on the extended value, rounded once.
double grid_y(std::int64_t i, double y_min, double y_step);

// Components of points 1 .. NTOT + 1 set to 0; a branch that does not apply leaves them so.
void clear_curve(Curve& curve, std::int32_t NTOT);

// Fills point i (1-based) of the curve and returns its row; `p` gives the Y grid.
Row compute_point(Curve& curve, std::int32_t i, const Parameters& p, double thickness_m, const Geometry& g,
                  const Model& m);

}  // namespace run
