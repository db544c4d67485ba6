#include "model/summary.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "model/message_text.h"
#include "model/messages.h"
#include "numeric/extended.h"

namespace model {
namespace {

using numeric::ld;

bool usable(double theta, double value) { return !std::isnan(theta) && !std::isnan(value); }

// Where the line from (t0, v0) to (t1, v1) reaches `level`.
double crossing(double t0, double v0, double t1, double v1, double level) {
  if (v1 == v0) return t1;
  return static_cast<double>(ld(t0) + (ld(level) - v0) * (ld(t1) - t0) / (ld(v1) - v0));
}

// The usable points (angle and value both numbers) in the order the figures
// take them: as given when their angles run one way, else by ascending angle.
std::vector<std::size_t> point_order(std::span<const double> theta_urad, std::span<const double> values) {
  std::vector<std::size_t> order;
  order.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (usable(theta_urad[i], values[i])) order.push_back(i);
  bool rising = true;
  bool falling = true;
  for (std::size_t k = 1; k < order.size(); ++k) {
    rising = rising && !(theta_urad[order[k]] < theta_urad[order[k - 1]]);
    falling = falling && !(theta_urad[order[k]] > theta_urad[order[k - 1]]);
  }
  if (!rising && !falling)
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return theta_urad[a] < theta_urad[b]; });
  return order;
}

}  // namespace

void map_to_energy(Summary& s, const Derived& d) {
  const ld tan_bragg = std::fabs(std::tan(d.geometry.TETAB));
  const ld energy = d.setup.photon_energy_eV;
  s.bandwidth_eV = static_cast<double>(energy * (ld(s.fwhm_urad) * 1e-6) / tan_bragg);
  s.fwhm_eV = s.bandwidth_eV;
  s.relative_bandwidth = static_cast<double>(ld(s.fwhm_urad) * 1e-6 / tan_bragg);
  s.integrated_eV = static_cast<double>(energy * (ld(s.integrated_urad) * 1e-6) / tan_bragg);
}

Summary summarize(std::span<const double> theta_urad, std::span<const double> values, const Derived& d) {
  if (theta_urad.size() != values.size()) throw std::invalid_argument("summary of columns of unequal length");
  Summary s;
  s.geometry = d.case_geometry;
  s.radius_below_rmin = d.radius_below_rmin;
  for (double v : values)
    if (std::isnan(v)) ++s.nan_count;

  const std::vector<std::size_t> order = point_order(theta_urad, values);
  const std::size_t n = order.size();
  auto t = [&](std::size_t k) { return theta_urad[order[k]]; };
  auto v = [&](std::size_t k) { return values[order[k]]; };

  // 1. Peak: the first largest value along the points.
  std::size_t peak_at = n;
  for (std::size_t k = 0; k < n; ++k)
    if (peak_at == n || v(k) > s.peak) {
      s.peak = v(k);
      peak_at = k;
    }

  if (peak_at != n && s.peak > 0.0 && std::isfinite(s.peak)) {
    s.peak_theta_urad = t(peak_at);
    // 2. Outermost half-maximum crossings, each between a point below half and
    // the first one at or above it, coming in from its end.
    const double half = s.peak / 2;
    std::size_t first = peak_at;
    std::size_t last = peak_at;
    for (std::size_t k = 0; k < n; ++k)
      if (v(k) >= half) {
        first = k;
        break;
      }
    for (std::size_t k = n; k-- > 0;)
      if (v(k) >= half) {
        last = k;
        break;
      }
    double left = t(first);
    double right = t(last);
    if (first > 0) {
      left = crossing(t(first - 1), v(first - 1), t(first), v(first), half);
    } else {
      s.not_closed = true;
    }
    if (last + 1 < n) {
      right = crossing(t(last + 1), v(last + 1), t(last), v(last), half);
    } else {
      s.not_closed = true;
    }
    s.fwhm_urad = std::fabs(right - left);

    // 3. Trapezoids between neighbouring points, either way along the angle;
    // a point left out is bridged by the trapezoid of its two neighbours.
    ld area = 0.0L;
    ld moment = 0.0L;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const ld dt = std::fabs(ld(t(k + 1)) - t(k));
      area += (ld(v(k)) + v(k + 1)) / 2 * dt;
      moment += (ld(t(k)) * v(k) + ld(t(k + 1)) * v(k + 1)) / 2 * dt;
    }
    s.integrated_urad = static_cast<double>(area);
    s.centroid_urad = area != 0.0L ? static_cast<double>(moment / area) : s.peak_theta_urad;
    map_to_energy(s, d);
  }

  if (s.not_closed) s.warnings.emplace_back("the curve does not fall to half its peak inside the range");
  if (s.nan_count > 0) s.warnings.push_back(std::to_string(s.nan_count) + " values are not a number");
  if (s.radius_below_rmin) s.warnings.push_back(message_text(text::warning_text));
  return s;
}

Summary summarize(const PenningPolderCurve& curve, const Derived& d, Column column) {
  return summarize(curve.theta_urad, curve.column(column), d);
}

}  // namespace model
