#include "takagi_taupin/solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "takagi_taupin/adaptive_depth.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/exit_phase.h"

namespace takagi_taupin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The depth problem of one polarization state at Δθ, or none where the angle has left the Laue case.
std::optional<DepthProblem> depth_problem(const Setting& s, double dtheta_rad, double C) {
  const Coefficients c = coefficients(s, dtheta_rad, C);
  if (!(c.geometry.gamma_0 > 0.0 && c.geometry.gamma_h > 0.0)) return std::nullopt;
  const LinearTerm line = deformation_line(s, c);
  return DepthProblem{c, line, s.thickness_m / starting_slabs(s, c, line)};
}

constexpr Amplitudes no_amplitudes{cplx(nan, nan), cplx(nan, nan)};

PointSolution point_from(const DepthProblem& p, double thickness_m, const DepthSolution& d) {
  if (!d.converged) return {{nan, nan}, no_amplitudes, 0, false};
  const Intensities v = exit_intensities(p.c, d.exit);
  if (!(std::isfinite(v.diffracted) && std::isfinite(v.transmission))) return {{nan, nan}, no_amplitudes, 0, false};
  return {v, with_left_out_phase(p.c, p.s, thickness_m, d.exit), d.slabs, true};
}

// The polarization factors that a point of the setting needs: s, p, or both for an unpolarized beam.
struct States {
  double C[2];
  int count;
};
States states(const Setting& s, double theta) {
  if (s.polarization == Polarization::s) return {{polarization_factor(false, theta), 0.0}, 1};
  if (s.polarization == Polarization::p) return {{polarization_factor(true, theta), 0.0}, 1};
  return {{polarization_factor(false, theta), polarization_factor(true, theta)}, 2};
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
  const std::optional<DepthProblem> p = depth_problem(s, dtheta_rad, C);
  if (!p) return {{nan, nan}, no_amplitudes, 0, false};  // left the Laue case
  return point_from(*p, s.thickness_m, propagate_within(p->c, p->s, s.thickness_m, tolerance, p->first_slab_m, max_slabs));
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
  // Points differ in cost (the tails converge first): hand them out in chunks, each chunk's
  // angles stepped side by side, some eight chunks to a thread, each long enough that its
  // lanes seldom wait for its last angles. A lane's values do not depend on its neighbours,
  // so the curve does not depend on the chunks or the threads.
  constexpr std::size_t least_chunk = 16, most_chunk = 256;
  unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, (n + least_chunk - 1) / least_chunk));
  const std::size_t chunk = std::clamp<std::size_t>(n / (8 * std::max(1u, threads)), least_chunk, most_chunk);
  std::atomic<std::size_t> next{0};
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };
  auto work = [&] {
    std::vector<DepthProblem> problems;
    std::vector<DepthSolution> solutions;
    std::vector<int> slot;  // per point and state: its problem, or -1 outside the Laue case
    for (std::size_t first; !cancelled() && (first = next.fetch_add(chunk)) < n;) {
      const std::size_t last = std::min(n, first + chunk);
      problems.clear();
      slot.clear();
      for (std::size_t i = first; i < last; ++i) {
        const double dtheta_rad = dtheta_urad[i] * 1e-6;
        const States st = states(s, s.bragg_angle_rad + dtheta_rad);
        for (int k = 0; k < 2; ++k) {
          std::optional<DepthProblem> p;
          if (k < st.count) p = depth_problem(s, dtheta_rad, st.C[k]);
          slot.push_back(p ? static_cast<int>(problems.size()) : -1);
          if (p) problems.push_back(*p);
        }
      }
      solutions.assign(problems.size(), DepthSolution{});
      propagate_within_each(problems, s.thickness_m, options.tolerance, max_slabs, solutions, options.cancel);
      for (std::size_t i = first; i < last; ++i) {
        const int* at = &slot[2 * (i - first)];
        const int count = s.polarization == Polarization::unpolarized ? 2 : 1;
        Intensities sum{0.0, 0.0};
        bool ok = true;
        PointSolution points[2];
        for (int k = 0; k < count && ok; ++k) {
          if (at[k] < 0) {
            ok = false;
            break;
          }
          points[k] = point_from(problems[at[k]], s.thickness_m, solutions[at[k]]);
          ok = points[k].converged;
          sum = k == 0 ? points[k].value : Intensities{(sum.diffracted + points[k].value.diffracted) / 2.0,
                                                       (sum.transmission + points[k].value.transmission) / 2.0};
        }
        if (!ok) continue;
        curve.diffracted[i] = sum.diffracted;
        curve.transmission[i] = sum.transmission;
        // The states in the order states() gives them: s first, unless the setting is p alone.
        if (s.polarization != Polarization::p) put(curve.s, i, points[0]);
        if (s.polarization == Polarization::p) put(curve.p, i, points[0]);
        if (s.polarization == Polarization::unpolarized) put(curve.p, i, points[1]);
        converged[i] = 1;
      }
    }
  };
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
