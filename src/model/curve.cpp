#include "model/curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/messages.h"
#include "model/penning_polder_names.h"
#include "numeric/extended.h"

namespace model {
namespace {

using numeric::ld;
using numeric::stored;

void put(std::span<double> column, std::size_t i, double value) {
  if (!column.empty()) column[i] = value;
}

void check_length(std::span<double> column, std::size_t n) {
  if (!column.empty() && column.size() != n) throw std::invalid_argument("curve column of the wrong length");
}

// Below this share of the peak the curve counts as fallen off at an end of
// the range. Well under the 1 % a caller is promised, so that a grid that
// misses the top of the peak still keeps it.
constexpr double end_share = 0.002;
// Y samples that find the height of the peak.
constexpr int peak_samples = 513;
constexpr int max_widenings = 80;

double total_at(const Derived& d, double y) { return total_of(curve_row(d, y)); }

}  // namespace

Row curve_row(const Derived& d, double y) { return point_row(y, d.thickness_m, d.geometry, d.penning_polder); }

double total_of(const Row& row) { return stored(ld(row[row_reflectivity]) + row[row_c2] + row[row_c3] + row[row_c4]); }

const std::vector<double>& PenningPolderCurve::column(Column c) const {
  switch (c) {
    case Column::theta_inc_mrad:
      return theta_inc_mrad;
    case Column::theta_ref_mrad:
      return theta_ref_mrad;
    case Column::theta_inc_deg:
      return theta_inc_deg;
    case Column::y:
      return y;
    case Column::c4:
      return c4;
    case Column::c3:
      return c3;
    case Column::c2:
      return c2;
    case Column::reflectivity:
      return reflectivity;
    case Column::theta_urad:
      return theta_urad;
    case Column::total:
      return total;
  }
  return total;
}

void fill_curve(const Derived& d, std::span<const double> y, const CurveSpans& out) {
  const std::size_t n = y.size();
  for (std::span<double> column : {out.theta_inc_mrad, out.theta_ref_mrad, out.theta_inc_deg, out.c4, out.c3, out.c2,
                                   out.reflectivity, out.theta_urad, out.total})
    check_length(column, n);
  for (std::size_t i = 0; i < n; ++i) {
    const Row row = curve_row(d, y[i]);
    put(out.theta_inc_mrad, i, row[row_theta_inc]);
    put(out.theta_ref_mrad, i, row[row_theta_ref]);
    put(out.theta_inc_deg, i, row[row_theta_deg]);
    put(out.c4, i, row[row_c4]);
    put(out.c3, i, row[row_c3]);
    put(out.c2, i, row[row_c2]);
    put(out.reflectivity, i, row[row_reflectivity]);
    put(out.theta_urad, i, stored(ld(row[row_theta_inc]) * 1000.0));
    put(out.total, i, total_of(row));
  }
}

PenningPolderCurve curve_at(const Derived& d, std::span<const double> y) {
  PenningPolderCurve c;
  const std::size_t n = y.size();
  c.y.assign(y.begin(), y.end());
  for (std::vector<double>* column : {&c.theta_inc_mrad, &c.theta_ref_mrad, &c.theta_inc_deg, &c.c4, &c.c3, &c.c2,
                                      &c.reflectivity, &c.theta_urad, &c.total})
    column->resize(n);
  fill_curve(d, y,
             {c.theta_inc_mrad, c.theta_ref_mrad, c.theta_inc_deg, c.c4, c.c3, c.c2, c.reflectivity, c.theta_urad,
              c.total});
  return c;
}

double theta_urad_from_y(const Derived& d, double y) {
  return stored(ld(incident_deviation_mrad(y, d.penning_polder)) * 1000.0);
}

double y_from_theta_urad(const Derived& d, double theta_urad) {
  const PenningPolderQuantities& m = d.penning_polder;
  return stored((ld(theta_urad) / -1.0e6 - m.DTHETA0) / m.YSCALE);
}

double energy_deviation_eV(const Derived& d, double theta_urad) {
  return stored(ld(d.setup.photon_energy_eV) * (ld(theta_urad) * 1e-6) / std::tan(d.geometry.TETAB));
}

// The plateau runs from Y = 0 (the entrance surface at the reflection) to
// Y = BETA x thickness (the exit surface at it). Away from it every component
// falls off as 1/Y^2, so each margin grows until the total at its end is a
// small share of the peak.
YRange automatic_y_limits(const Derived& d) {
  const double bent = stored(ld(d.penning_polder.BETA) * d.thickness_m);
  const double B = d.geometry.B;
  // One width of the unbent curve in Y.
  const double width = std::isfinite(B) && B > 0.0 ? std::sqrt(B) : 1.0;
  double low = std::isfinite(bent) ? std::min(0.0, bent) : 0.0;
  double high = std::isfinite(bent) ? std::max(0.0, bent) : 0.0;

  double peak = 0.0;
  const double from = low - 4 * width;
  const double to = high + 4 * width;
  for (int i = 0; i < peak_samples; ++i) {
    const double v = total_at(d, from + (to - from) * i / (peak_samples - 1));
    if (v > peak) peak = v;  // NaN never counts
  }
  if (!(peak > 0.0) || !std::isfinite(peak)) return {low - 10 * width, high + 10 * width};

  const double limit = end_share * peak;
  auto margin = [&](double edge, double direction) {
    double m = 4 * width;
    for (int k = 0; k < max_widenings; ++k) {
      const double v = total_at(d, edge + direction * m);
      if (!(v >= limit)) break;  // fallen off, or not a number
      m *= 1.25;
    }
    return m;
  };
  return {low - margin(low, -1.0), high + margin(high, 1.0)};
}

void fill_y_grid(const YRange& range, std::size_t points, std::size_t first, std::span<double> y) {
  const ld step = points > 1 ? (ld(range.last) - range.first) / ld(points - 1) : ld(0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const std::size_t k = first + i;
    y[i] = k + 1 == points && points > 1 ? range.last : stored(ld(range.first) + step * ld(k));
  }
}

void fill_y_grid(const YRange& range, std::span<double> y) { fill_y_grid(range, y.size(), 0, y); }

std::vector<double> automatic_y_range(const Derived& d, int points) {
  if (points < 2) throw std::invalid_argument(std::string(text::too_few_points));
  std::vector<double> y(static_cast<std::size_t>(points));
  fill_y_grid(automatic_y_limits(d), y);
  return y;
}

}  // namespace model
