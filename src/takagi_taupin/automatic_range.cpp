#include "takagi_taupin/automatic_range.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/solver.h"

namespace takagi_taupin {
namespace {

Coefficients at_bragg(const Setting& s) {
  const bool p = s.polarization == Polarization::p;
  return coefficients(s, 0.0, polarization_factor(p, s.bragg_angle_rad));
}

// dβ/dΔθ at the Bragg angle, 1/m per rad.
double beta_per_radian(const Setting& s, const Coefficients& c) {
  return c.h * c.geometry.q_h * std::cos(s.bragg_angle_rad);
}

// c0 + β + s(z), 1/m, with every coefficient at the angle: zero where the Bragg
// condition is met at depth z. Continuous inside the Laue window, where both
// direction cosines are positive.
double detuning(const Setting& s, double dtheta_rad, double z) {
  const bool p = s.polarization == Polarization::p;
  const Coefficients c = coefficients(s, dtheta_rad, polarization_factor(p, s.bragg_angle_rad + dtheta_rad));
  return c.c_0.real() + c.beta + deformation_term(s, c, z);
}

// The window's interval (rad) pulled in by a hair, so that its ends are inside by
// in_laue_window's own test despite rounding.
struct Bounds {
  double low = 0.0, high = 0.0;
};
Bounds inner_bounds(const LaueWindow& w) {
  const double hair = 1e-9 * (w.last_urad - w.first_urad);
  return {(w.first_urad + hair) * 1e-6, (w.last_urad - hair) * 1e-6};
}

// Samples of the window at which the detuning's sign is looked at. The coefficients
// are smooth there (they grow as 1/γ only at the grazing edges, which the window
// keeps a critical angle away), and a few thousand samples cost less than one point
// of a curve.
constexpr int window_samples = 2048;

std::vector<double> sample_angles(const Bounds& b) {
  std::vector<double> x(window_samples + 1);
  for (int i = 0; i <= window_samples; ++i) x[i] = std::lerp(b.low, b.high, static_cast<double>(i) / window_samples);
  return x;
}

// The root of f between a and b, where f changes sign, by bisection to the last bit.
template <class F>
double root_between(const F& f, double a, double b, double fa) {
  for (int step = 0; step < 200; ++step) {
    const double m = a + (b - a) / 2.0;
    if (m == a || m == b) break;
    const double fm = f(m);
    if (fm == 0.0) return m;
    if ((fm < 0.0) == (fa < 0.0)) {
      a = m;
      fa = fm;
    } else {
      b = m;
    }
  }
  return a + (b - a) / 2.0;
}

bool differ(double a, double b) { return (a < 0.0) != (b < 0.0) || a == 0.0 || b == 0.0; }

// The detuning at the entrance (f0) and exit (ft) surfaces at each angle of x, from one set
// of coefficients an angle: the values detuning() gives.
void at_surfaces(const Setting& s, const std::vector<double>& x, std::vector<double>& f0, std::vector<double>& ft) {
  const bool p = s.polarization == Polarization::p;
  f0.resize(x.size());
  ft.resize(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const Coefficients c = coefficients(s, x[i], polarization_factor(p, s.bragg_angle_rad + x[i]));
    const SurfaceTerms at = deformation_at_surfaces(s, c);
    f0[i] = c.c_0.real() + c.beta + at.entrance;
    ft[i] = c.c_0.real() + c.beta + at.exit;
  }
}

// Every root of the detuning at depth z inside the window, ascending (rad), from its values f at x.
std::vector<double> roots_at(const Setting& s, double z, const std::vector<double>& x, const std::vector<double>& f) {
  auto at = [&](double dtheta) { return detuning(s, dtheta, z); };
  std::vector<double> roots;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    if (f[i] == 0.0) roots.push_back(x[i]);
    else if (differ(f[i], f[i + 1]) && f[i + 1] != 0.0) roots.push_back(root_between(at, x[i], x[i + 1], f[i]));
  }
  if (f.back() == 0.0) roots.push_back(x.back());
  return roots;
}

// The edge (rad) towards which the Bragg condition heads from the Bragg angle, when
// it is not met inside the window at all.
double edge_ahead(const Setting& s, const Bounds& b, double z) {
  const double move = -detuning(s, 0.0, z) / beta_per_radian(s, at_bragg(s));
  return move < 0.0 ? b.low : b.high;
}

struct Span {
  double low_rad = 0.0, high_rad = 0.0;
  bool low_at_edge = false, high_at_edge = false;
  std::vector<AngleRun> others;  // where the condition is met again, apart from this run
};

// Where the Bragg condition is met at some depth, followed from the Bragg angle: the
// detuning is linear in depth, so it is met inside the plate wherever its values at
// the two surfaces differ in sign. Of those angles, the run that holds the root of
// either surface nearest the Bragg angle; far off, near a grazing edge, the long
// path along the surface can meet the condition again, at angles no real plate of
// finite length sees. The run reaches an edge of the window when the plateau of a
// strong bending goes on there.
Span resonance_span(const Setting& s, const Bounds& b) {
  const std::vector<double> x = sample_angles(b);
  std::vector<double> f0, ft;
  at_surfaces(s, x, f0, ft);
  std::vector<double> roots = roots_at(s, 0.0, x, f0);
  const std::vector<double> exit_roots = roots_at(s, -s.thickness_m, x, ft);
  roots.insert(roots.end(), exit_roots.begin(), exit_roots.end());
  const std::size_t last = x.size() - 1;
  if (roots.empty()) {
    if (differ(f0[0], ft[0])) return {b.low, b.high, true, true, {}};  // met at some depth everywhere
    // Not met anywhere inside: the curve is the tail of a resonance beyond an edge.
    const double e = edge_ahead(s, b, 0.0);
    return {e, e, e == b.low, e == b.high, {}};
  }
  const double base =
      *std::min_element(roots.begin(), roots.end(), [](double a, double c) { return std::fabs(a) < std::fabs(c); });
  // Samples either side of the base root; the run goes on over samples where the two differ.
  std::size_t j = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), base) - x.begin());
  j = std::clamp<std::size_t>(j, 1, last);
  std::size_t left = j - 1, right = j;  // x[left] <= base <= x[right]
  auto in_run = [&](std::size_t i) { return differ(f0[i], ft[i]); };
  auto product = [&](double dtheta) { return detuning(s, dtheta, 0.0) * detuning(s, dtheta, -s.thickness_m); };
  Span span{base, base, false, false, {}};
  // Within the interval of the base root, the run's ends are roots of either surface there.
  for (double r : roots)
    if (r >= x[left] && r <= x[right])
      span.low_rad = std::min(span.low_rad, r), span.high_rad = std::max(span.high_rad, r);
  if (in_run(left)) {
    while (left > 0 && in_run(left - 1)) --left;
    if (left == 0) span.low_rad = b.low, span.low_at_edge = true;
    else span.low_rad = root_between(product, x[left - 1], x[left], f0[left - 1] * ft[left - 1]);
  }
  if (in_run(right)) {
    while (right < last && in_run(right + 1)) ++right;
    if (right == last) span.high_rad = b.high, span.high_at_edge = true;
    else span.high_rad = root_between(product, x[right], x[right + 1], f0[right] * ft[right]);
  }
  // The other runs, from the samples in them.
  for (std::size_t i = 0; i <= last; ++i) {
    if ((i >= left && i <= right) || !in_run(i)) continue;
    std::size_t end = i;
    while (end < last && in_run(end + 1) && end + 1 != left) ++end;
    const double low = i == 0 ? b.low : root_between(product, x[i - 1], x[i], f0[i - 1] * ft[i - 1]);
    const double high = end == last ? b.high : root_between(product, x[end], x[end + 1], f0[end] * ft[end]);
    span.others.push_back({low * 1e6, high * 1e6});
    i = end;
  }
  return span;
}

LaueWindow checked_window(const Setting& s) {
  if (const std::string error = setting_error(s); !error.empty()) throw std::invalid_argument(error);
  const LaueWindow w = laue_window(s);
  if (w.empty()) throw std::invalid_argument(empty_window_error);
  return w;
}

// The span widened by `below` and `above` (µrad), held inside the window.
Range widened(const Span& span, const Bounds& b, double below, double above) {
  Range r{span.low_rad * 1e6 - below, span.high_rad * 1e6 + above};
  if (span.low_at_edge || !(r.first_urad > b.low * 1e6)) r.first_urad = b.low * 1e6, r.first_at_window_edge = true;
  if (span.high_at_edge || !(r.last_urad < b.high * 1e6)) r.last_urad = b.high * 1e6, r.last_at_window_edge = true;
  return r;
}

double integral(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (std::isfinite(y[i]) && std::isfinite(y[i - 1])) sum += (x[i] - x[i - 1]) * (y[i] + y[i - 1]) / 2.0;
  return sum;
}

}  // namespace

double darwin_width_urad(const Setting& s) {
  const Coefficients c = at_bragg(s);
  // The gap of the two wavefields in c0 + β is 4 sqrt(cb ch) wide.
  const double coupling = std::sqrt(std::abs(c.c_b * c.c_h));
  return 4.0 * coupling / std::fabs(beta_per_radian(s, c)) * 1e6;
}

double fringe_urad(const Setting& s) {
  return 2.0 * std::numbers::pi / (s.thickness_m * std::fabs(beta_per_radian(s, at_bragg(s)))) * 1e6;
}

namespace {

// resolving_step_urad of a setting whose resonance span and Darwin width are at hand.
double resolving_step(const Setting& s, const Span& span, double darwin_urad) {
  if (!((span.high_rad - span.low_rad) * 1e6 < ringing_darwin_widths * darwin_urad)) return HUGE_VAL;
  return std::min(fringe_urad(s), darwin_urad) / 4.0;
}

}  // namespace

double resolving_step_urad(const Setting& s) {
  return resolving_step(s, resonance_span(s, inner_bounds(checked_window(s))), darwin_width_urad(s));
}

double resonance_urad(const Setting& s, double z) {
  const Bounds b = inner_bounds(checked_window(s));
  auto at = [&](double dtheta) { return detuning(s, dtheta, z); };
  // Outward from the Bragg angle (or the window's edge nearest it) both ways at once, in
  // steps that double from a sixteenth of the Darwin width: the first sign change met
  // holds the root nearest the Bragg angle, at a few dozen coefficients where sampling
  // the whole window took thousands. A strong bending moves the root far enough that the
  // direction cosines, and with them the deformation term, change along the way.
  const double start = std::clamp(0.0, b.low, b.high);
  const double f_start = at(start);
  if (f_start == 0.0) return start * 1e6;
  struct Side {
    double x, f;
    bool at_edge = false;
  };
  Side low{start, f_start, start == b.low}, high{start, f_start, start == b.high};
  double nearest = std::numeric_limits<double>::quiet_NaN();
  auto consider = [&](double r) {
    if (!(std::fabs(r) >= std::fabs(nearest))) nearest = r;  // also takes the first
  };
  const double darwin_rad = darwin_width_urad(s) * 1e-6;
  double step = darwin_rad > 0.0 && darwin_rad < b.high - b.low ? darwin_rad / 16.0 : (b.high - b.low) / 65536.0;
  for (; !(low.at_edge && high.at_edge); step *= 2.0) {
    auto advance = [&](Side& side, double to, double edge) {
      if (side.at_edge) return;
      const double x = to;
      const double f = at(x);
      if (f == 0.0) consider(x);
      else if (differ(side.f, f)) consider(root_between(at, side.x, x, side.f));
      side = {x, f, x == edge};
    };
    advance(low, std::max(start - step, b.low), b.low);
    advance(high, std::min(start + step, b.high), b.high);
    if (nearest == nearest) return nearest * 1e6;
  }
  return edge_ahead(s, b, z) * 1e6;
}

Range automatic_range(const Setting& s) {
  const Bounds b = inner_bounds(checked_window(s));
  const double margin = tail_darwin_widths * darwin_width_urad(s);
  return widened(resonance_span(s, b), b, margin, margin);
}

Range tail_checked_range(const Setting& s, double tolerance, unsigned threads, std::size_t points,
                         const std::atomic<bool>* cancel, WorkerPool* pool) {
  const Bounds b = inner_bounds(checked_window(s));
  const Span span = resonance_span(s, b);
  const double darwin = darwin_width_urad(s);
  const double margin = tail_darwin_widths * darwin;
  const Range first = widened(span, b, margin, margin);
  // Its probes on the same threads.
  const PoolForCall probes(pool, threads);
  const SolveOptions options{.tolerance = tolerance, .threads = threads, .cancel = cancel, .pool = probes.get()};
  const std::vector<double> grid = range_grid(first, probe_points);
  // The coarse curve gives the peak and the integral that the tails are weighed against: solved
  // first to a loose tolerance, and again to the curve's own only if that was not well below
  // the peak's share (a weak curve).
  const auto peak_of = [](const Curve& c) {
    double peak = 0.0;
    for (double v : c.diffracted)
      if (v > peak) peak = v;  // false for NaN
    return peak;
  };
  SolveOptions loose = options;
  loose.tolerance = std::max(tolerance, coarse_probe_tolerance);
  Curve coarse = solve_curve(s, grid, loose);
  double peak = peak_of(coarse);
  if (loose.tolerance > tolerance && !(loose.tolerance <= probe_share * tail_fraction * peak)) {
    coarse = solve_curve(s, grid, options);
    peak = peak_of(coarse);
  }
  if (!(peak > 0.0) || !std::isfinite(peak)) return first;
  const double area = integral(grid, coarse.diffracted);
  // Beyond the resonance the curve rings with the thickness: one fringe wherever the
  // phase (c0 + β) t moves by 2π. Three points over the Darwin width inward from `end`
  // look for a tail still high; four a quarter fringe apart from it give the tail's
  // mean whatever the fringes' phase, since sin² averages to one half over them, and a
  // tail falling as 1/distance² holds mean × distance beyond its end, `out` beyond the
  // span. NaN points say nothing.
  const double fringe = fringe_urad(s);
  enum class Tail { low, holds_share, high };
  auto tail_at = [&](double end, double inward, double out) {
    // Within the range, however thin the plate and long its fringe.
    const double step = (inward < 0.0 ? -1.0 : 1.0) * std::min(fringe, first.last_urad - first.first_urad) / 4.0;
    const std::vector<double> at{
        end, end + step, end + 2.0 * step, end + 3.0 * step, end + inward / 3.0, end + 2.0 * inward / 3.0};
    // Its points only weigh the curve against a share of the peak, and their mean against the
    // level that holds a share of the integral `out` beyond: solved to a part of the lower of
    // the two, not the curve's own tolerance, where that is looser.
    SolveOptions probe = options;
    probe.tolerance = std::max(tolerance, probe_share * std::min(tail_fraction * peak, tail_share * area / out));
    const Curve tail = solve_curve(s, at, probe);
    double high = 0.0, mean = 0.0;
    for (std::size_t i = 0; i < at.size(); ++i) {
      const double v = tail.diffracted[i];
      if (v > high) high = v;
      if (i < 4 && std::isfinite(v)) mean += v / 4.0;
    }
    if (high >= tail_fraction * peak) return Tail::high;
    return mean * out >= tail_share * area ? Tail::holds_share : Tail::low;
  };
  // A share of the integral is worth a wider range only while the curve's points
  // still resolve its fringes and its Darwin width: a thick flat plate rings too
  // finely for that.
  const double resolving = resolving_step(s, span, darwin);
  const double widest =
      points < 2 || !std::isfinite(resolving) ? HUGE_VAL : static_cast<double>(points - 1) * resolving;
  auto widen = [&](Tail t, const Range& wider) {
    return t == Tail::high || (t == Tail::holds_share && wider.last_urad - wider.first_urad <= widest);
  };
  // Both ends in step, so that they share the points alike.
  double below = margin, above = margin;
  Range r = first;
  bool low_done = r.first_at_window_edge, high_done = r.last_at_window_edge;
  for (int i = 0; i < max_widenings && !(low_done && high_done); ++i) {
    if (!low_done) {
      const Range wider = widened(span, b, 2.0 * below, above);
      low_done = !widen(tail_at(r.first_urad, darwin, below), wider);
      if (!low_done) below *= 2.0, r = wider, low_done = r.first_at_window_edge;
    }
    if (!high_done) {
      const Range wider = widened(span, b, below, 2.0 * above);
      high_done = !widen(tail_at(r.last_urad, -darwin, above), wider);
      if (!high_done) above *= 2.0, r = wider, high_done = r.last_at_window_edge;
    }
  }
  return r;
}

TailIntegrals tail_integrals(const Setting& s, double first_urad, double last_urad, double tolerance, unsigned threads,
                             const std::atomic<bool>* cancel, WorkerPool* pool) {
  const Bounds b = inner_bounds(checked_window(s));
  const Span span = resonance_span(s, b);
  const double darwin = darwin_width_urad(s);
  const double fringe = fringe_urad(s);
  // Its probes on the same threads.
  const PoolForCall probes(pool, threads);
  const SolveOptions options{.tolerance = tolerance, .threads = threads, .cancel = cancel, .pool = probes.get()};
  // Distances u run outward from the end; the edge of the window is `room` away.
  auto side = [&](double end, double out, double near_edge, double room) {
    const double distance = out * (end - near_edge);
    if (!(distance >= tail_law_darwin_widths * darwin) || !(room > 0.0)) return 0.0;
    // The second mean as far again beyond the end, or half way to the window's edge.
    const double reach = std::min(distance, room / 2.0);
    const double quarter = std::min(fringe, reach) / 4.0;
    std::vector<double> at;
    for (double start : {0.0, reach - 3.0 * quarter})
      for (int k = 0; k < 4; ++k) at.push_back(end + out * (start + k * quarter));
    const Curve probe = solve_curve(s, at, options);
    double mean[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < at.size(); ++i) mean[i / 4] += probe.diffracted[i] / 4.0;  // NaN spreads
    if (!(mean[0] > mean[1]) || !(mean[1] > 0.0)) return 0.0;
    // Each mean stands at the middle of its four points; 1/√mean is linear in u.
    const double u0 = 1.5 * quarter, u1 = reach - 1.5 * quarter;
    const double r0 = 1.0 / std::sqrt(mean[0]), r1 = 1.0 / std::sqrt(mean[1]);
    const double root_k = (u1 - u0) / (r1 - r0);
    // The centre lies inward of the end, between the resonance's near edge and somewhat
    // beyond its far one; the two means, a little off the law, could put it elsewhere.
    const double width = (span.high_rad - span.low_rad) * 1e6;
    const double centre = std::clamp(u0 - root_k * r0, -2.0 * (distance + width), -distance / 2.0);
    const double k = mean[0] * (u0 - centre) * (u0 - centre);
    return k * (1.0 / (0.0 - centre) - 1.0 / (room - centre));
  };
  TailIntegrals t;
  if (!span.low_at_edge) t.below_urad = side(first_urad, -1.0, span.low_rad * 1e6, first_urad - b.low * 1e6);
  if (!span.high_at_edge) t.above_urad = side(last_urad, 1.0, span.high_rad * 1e6, b.high * 1e6 - last_urad);
  for (const AngleRun& run : span.others)
    if (run.last_urad < first_urad || run.first_urad > last_urad) t.met_again.push_back(run);
  if (cancel != nullptr && cancel->load()) return {};
  return t;
}

std::vector<double> range_grid(const Range& r, std::size_t points) {
  if (points == 1) return {(r.first_urad + r.last_urad) / 2.0};
  std::vector<double> grid(points);
  for (std::size_t i = 0; i < points; ++i)
    grid[i] = std::lerp(r.first_urad, r.last_urad, static_cast<double>(i) / static_cast<double>(points - 1));
  return grid;
}

}  // namespace takagi_taupin
