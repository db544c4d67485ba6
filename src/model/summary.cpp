#include "model/summary.h"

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

}  // namespace

Summary summarize(std::span<const double> theta_urad, std::span<const double> values, const Derived& d) {
  if (theta_urad.size() != values.size()) throw std::invalid_argument("summary of columns of unequal length");
  Summary s;
  const std::size_t n = values.size();
  s.radius_below_rmin = d.radius_below_rmin;

  // 1. Peak, over the values that are numbers.
  std::size_t peak_at = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(values[i])) {
      ++s.nan_count;
      continue;
    }
    if (!std::isnan(theta_urad[i]) && (peak_at == n || values[i] > s.peak)) {
      s.peak = values[i];
      peak_at = i;
    }
  }

  if (peak_at != n && s.peak > 0.0 && std::isfinite(s.peak)) {
    s.peak_theta_urad = theta_urad[peak_at];
    // 2. Outermost half-maximum crossings, each between a point below half and
    // the first one at or above it, coming in from its end.
    const double half = s.peak / 2;
    std::size_t first = peak_at;
    std::size_t last = peak_at;
    for (std::size_t i = 0; i < n; ++i)
      if (usable(theta_urad[i], values[i]) && values[i] >= half) {
        first = i;
        break;
      }
    for (std::size_t i = n; i-- > 0;)
      if (usable(theta_urad[i], values[i]) && values[i] >= half) {
        last = i;
        break;
      }
    auto previous_usable = [&](std::size_t i) -> std::size_t {
      while (i-- > 0)
        if (usable(theta_urad[i], values[i])) return i;
      return n;
    };
    auto next_usable = [&](std::size_t i) -> std::size_t {
      while (++i < n)
        if (usable(theta_urad[i], values[i])) return i;
      return n;
    };
    double left = theta_urad[first];
    double right = theta_urad[last];
    if (const std::size_t p = previous_usable(first); p != n) {
      left = crossing(theta_urad[p], values[p], theta_urad[first], values[first], half);
    } else {
      s.not_closed = true;
    }
    if (const std::size_t q = next_usable(last); q != n) {
      right = crossing(theta_urad[q], values[q], theta_urad[last], values[last], half);
    } else {
      s.not_closed = true;
    }
    s.fwhm_urad = std::fabs(right - left);

    // 3. Trapezoids over the deviation, either way along it; a pair with a
    // value that is not a number is left out.
    ld area = 0.0L;
    ld moment = 0.0L;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (!usable(theta_urad[i], values[i]) || !usable(theta_urad[i + 1], values[i + 1])) continue;
      const ld dt = std::fabs(ld(theta_urad[i + 1]) - theta_urad[i]);
      area += (ld(values[i]) + values[i + 1]) / 2 * dt;
      moment += (ld(theta_urad[i]) * values[i] + ld(theta_urad[i + 1]) * values[i + 1]) / 2 * dt;
    }
    s.integrated_urad = static_cast<double>(area);
    s.centroid_urad = area != 0.0L ? static_cast<double>(moment / area) : s.peak_theta_urad;
    s.bandwidth_eV =
        static_cast<double>(ld(d.setup.photon_energy_eV) * (ld(s.fwhm_urad) * 1e-6) / std::fabs(std::tan(d.geometry.TETAB)));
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
