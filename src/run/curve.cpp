/*
 * Turns the parameters' Y range into curve points. point_count gives NTOT, clear_curve zeroes the
 * arrays, and compute_point takes Y from grid_y, asks point_row for the row and stores it at index
 * i - 1.
 */
#include "run/curve.h"

#include "numeric/extended.h"

namespace run {

using numeric::ld;
using numeric::stored;

std::int32_t point_count(double y_min, double y_max, double y_step) {
  // No rounding to double here: a decimal step such as 0.1 would gain a point.
  const ld count = (ld(y_max) - y_min) / y_step + 1.0;
  // Negated so that a NaN, as from 0 / 0, also fails. The cast drops the fraction, hence open
  // bounds one past each int32 end.
  if (!(count > -2147483649.0L && count < 2147483648.0L)) return INT32_MIN;
  // From -1 to 1 by 0.5 this gives 5; the run computes NTOT + 1 = 6 points, the last at 1.5.
  return static_cast<std::int32_t>(count);
}

double grid_y(std::int64_t i, double y_min, double y_step) {
  // The grid advances from y_min by y_step, in either direction.
  return stored(ld(static_cast<double>(i - 1)) * y_step + y_min);
}

void clear_curve(Curve& curve, std::int32_t NTOT) {
  // Index NTOT is included because it holds point NTOT + 1; a negative NTOT clears nothing.
  for (std::int32_t k = 0; k <= NTOT && k < curve_capacity; ++k) {
    const auto i = static_cast<std::size_t>(k);
    curve.Reflectivity[i] = curve.c2[i] = curve.c3[i] = curve.c4[i] = 0.0;
  }
}

Row compute_point(Curve& curve, std::int32_t i, const Parameters& p, double thickness_m, const Geometry& g,
                  const Model& m) {
  const auto k = static_cast<std::size_t>(i - 1);
  const double Y = grid_y(i, p.y_min, p.y_step);
  const Row row = penning_polder::point_row(Y, thickness_m, g, m);
  curve.Y[k] = Y;
  curve.THETA_INC[k] = row[penning_polder::row_theta_inc];
  curve.c4[k] = row[penning_polder::row_c4];
  curve.c3[k] = row[penning_polder::row_c3];
  curve.c2[k] = row[penning_polder::row_c2];
  curve.Reflectivity[k] = row[penning_polder::row_reflectivity];
  return row;
}

}  // namespace run
