#include "takagi_taupin/solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "takagi_taupin/adaptive_depth.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/exit_phase.h"

namespace takagi_taupin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

PointSolution polarized(const Setting& s, double dtheta_rad, bool p_polarized, double tolerance, bool& ok) {
  const double C = polarization_factor(p_polarized, s.bragg_angle_rad + dtheta_rad);
  const PointSolution point = solve_point(s, dtheta_rad, C, tolerance);
  ok = ok && point.converged;
  return point;
}

struct AngleSolution {
  Intensities value;    // the setting's polarization: s, p or their mean
  PointSolution s, p;   // each one solved
};

AngleSolution solve_angle(const Setting& s, double dtheta_rad, double tolerance, bool& ok) {
  ok = true;
  AngleSolution a;
  if (s.polarization != Polarization::p) a.s = polarized(s, dtheta_rad, false, tolerance, ok);
  if (s.polarization != Polarization::s) a.p = polarized(s, dtheta_rad, true, tolerance, ok);
  if (s.polarization == Polarization::s) a.value = a.s.value;
  else if (s.polarization == Polarization::p) a.value = a.p.value;
  else a.value = {(a.s.value.diffracted + a.p.value.diffracted) / 2.0,
                  (a.s.value.transmission + a.p.value.transmission) / 2.0};
  return a;
}

void unsolved(PolarizedValues& v, std::size_t n) {
  v.diffracted.assign(n, nan);
  v.transmission.assign(n, nan);
  v.D0.assign(n, cplx(nan, nan));
  v.Dh.assign(n, cplx(nan, nan));
}

void put(PolarizedValues& v, std::size_t i, const PointSolution& point) {
  v.diffracted[i] = point.value.diffracted;
  v.transmission[i] = point.value.transmission;
  v.D0[i] = point.exit.D0;
  v.Dh[i] = point.exit.Dh;
}

}  // namespace

Intensities exit_intensities(const Coefficients& c, const Amplitudes& a) {
  const ScanGeometry& g = c.geometry;
  return {std::norm(a.Dh) * g.q_0 / std::fabs(g.q_h), std::norm(a.D0)};
}

int starting_slabs(const Setting& s, const Coefficients& c, LinearTerm line) {
  if (line.slope == 0.0) return 1;  // constant coefficients: one slab is exact
  const double coupling = std::sqrt(std::abs(c.c_b * c.c_h));
  const double per_slab = std::max(std::sqrt(std::fabs(line.slope)), coupling / 2.0) * s.thickness_m;
  if (!(per_slab < max_slabs)) return max_slabs;
  return std::max(2, static_cast<int>(std::ceil(per_slab)));
}

PointSolution solve_point(const Setting& s, double dtheta_rad, double C, double tolerance) {
  const Coefficients c = coefficients(s, dtheta_rad, C);
  const Amplitudes none{cplx(nan, nan), cplx(nan, nan)};
  if (!(c.geometry.gamma_0 > 0.0 && c.geometry.gamma_h > 0.0)) return {{nan, nan}, none, 0, false};  // left the Laue case
  const LinearTerm line = deformation_line(s, c);
  const double first_slab_m = s.thickness_m / starting_slabs(s, c, line);
  const DepthSolution d = propagate_within(c, line, s.thickness_m, tolerance, first_slab_m, max_slabs);
  if (!d.converged) return {{nan, nan}, none, 0, false};
  const Intensities v = exit_intensities(c, d.exit);
  if (!(std::isfinite(v.diffracted) && std::isfinite(v.transmission))) return {{nan, nan}, none, 0, false};
  return {v, with_left_out_phase(c, line, s.thickness_m, d.exit), d.slabs, true};
}

Curve solve_curve(const Setting& s, std::span<const double> dtheta_urad, const SolveOptions& options) {
  if (const std::string error = setting_error(s); !error.empty()) throw std::invalid_argument(error);
  if (!(options.tolerance > 0.0)) throw std::invalid_argument("tolerance must be positive");
  Curve curve;
  const std::size_t n = dtheta_urad.size();
  curve.dtheta_urad.assign(dtheta_urad.begin(), dtheta_urad.end());
  curve.diffracted.assign(n, nan);
  curve.transmission.assign(n, nan);
  if (s.polarization != Polarization::p) unsolved(curve.s, n);
  if (s.polarization != Polarization::s) unsolved(curve.p, n);
  std::vector<char> converged(n, 0);
  // Points differ in cost (the tails converge first): hand them out in small chunks.
  constexpr std::size_t chunk = 4;
  std::atomic<std::size_t> next{0};
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };
  auto work = [&] {
    for (std::size_t first; !cancelled() && (first = next.fetch_add(chunk)) < n;) {
      for (std::size_t i = first; i < std::min(n, first + chunk); ++i) {
        bool ok = false;
        const AngleSolution v = solve_angle(s, dtheta_urad[i] * 1e-6, options.tolerance, ok);
        if (!ok) continue;
        curve.diffracted[i] = v.value.diffracted;
        curve.transmission[i] = v.value.transmission;
        if (s.polarization != Polarization::p) put(curve.s, i, v.s);
        if (s.polarization != Polarization::s) put(curve.p, i, v.p);
        converged[i] = 1;
      }
    }
  };
  unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, (n + chunk - 1) / chunk));
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  curve.unconverged = static_cast<std::size_t>(std::count(converged.begin(), converged.end(), 0));
  curve.cancelled = cancelled();
  return curve;
}

}  // namespace takagi_taupin
