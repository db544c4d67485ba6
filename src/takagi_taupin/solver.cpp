#include "takagi_taupin/solver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "takagi_taupin/adaptive_depth.h"
#include "takagi_taupin/bragg_depth.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/depth_tables.h"
#include "takagi_taupin/exit_phase.h"
#include "takagi_taupin/geometry.h"

namespace takagi_taupin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The depth problem of one polarization state at Δθ, or none where the angle is neither a Laue
// nor a Bragg case (geometry.h). The deformation does not depend on the state: `known` is the
// angle's line from its other state, if there is one already.
std::optional<DepthProblem> depth_problem(const Setting& s, double dtheta_rad, double C,
                                          const LinearTerm* known = nullptr) {
  const Coefficients c = coefficients(s, dtheta_rad, C);
  if (!(c.geometry.gamma_0 > 0.0 && c.geometry.gamma_h != 0.0)) return std::nullopt;
  const LinearTerm line = known != nullptr ? *known : deformation_line(s, c);
  return DepthProblem{c, line, s.thickness_m / starting_slabs(s, c, line)};
}

constexpr Amplitudes no_amplitudes{cplx(nan, nan), cplx(nan, nan)};

bool reflecting(const DepthProblem& p) { return p.c.geometry.gamma_h < 0.0; }

PointSolution point_from(const DepthProblem& p, double thickness_m, const DepthSolution& d) {
  if (!d.converged) return {{nan, nan}, no_amplitudes, 0, false};
  const Intensities v = exit_intensities(p.c, d.exit);
  if (!(std::isfinite(v.diffracted) && std::isfinite(v.transmission))) return {{nan, nan}, no_amplitudes, 0, false};
  return {v, with_left_out_phase(p.c, p.s, thickness_m, d.exit), d.slabs, true};
}

PointSolution point_from(const DepthProblem& p, double thickness_m, const BraggAmplitudes& d) {
  if (!d.converged) return {{nan, nan}, no_amplitudes, 0, false};
  const Intensities v = exit_intensities(p.c, d.surfaces);
  if (!(std::isfinite(v.diffracted) && std::isfinite(v.transmission))) return {{nan, nan}, no_amplitudes, 0, false};
  return {v, bragg_exit(p.c, p.s, thickness_m, d.surfaces), d.slabs, true};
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

unsigned thread_count(const SolveOptions& options) {
  return options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
}

// Points a curve hands out at a time, at least and at most.
constexpr std::size_t least_chunk = 16, most_chunk = 256;

// The threads a curve of n points takes: no more than it has chunks.
unsigned curve_threads(const SolveOptions& options, std::size_t n) {
  return static_cast<unsigned>(std::min<std::size_t>(thread_count(options), (n + least_chunk - 1) / least_chunk));
}

// The tables of `spans` that serve an angle, if any.
const DepthTables* tables_at(const std::vector<DepthTables>& spans, double dtheta_rad) {
  for (const DepthTables& t : spans)
    if (t.first_dtheta_rad <= dtheta_rad && dtheta_rad <= t.last_dtheta_rad) return &t;
  return nullptr;
}

// The angles of a chunk, those the tables carry walking in to their window, carried across
// and walking out; the others, and those the tables cannot hold to the tolerance, walk the
// whole depth.
void solve_with_tables(const Setting& s, const SharedDepth& shared, std::span<const DepthProblem> problems,
                       std::span<const int> state, std::span<const double> dtheta_rad, std::span<DepthSolution> out,
                       double tolerance, const std::atomic<bool>* cancel) {
  const std::size_t n = problems.size();
  std::vector<char> walk_whole(n, 1);
  struct Route {
    const DepthTables* tables = nullptr;
    AngleFrame frame;
    TableWindow window;
    int in = -1, out = -1;  // their walks, or -1 for none
  };
  std::vector<Route> routes(n);
  std::vector<DepthProblem> in, out_walks;
  for (std::size_t i = 0; i < n; ++i) {
    const DepthTables* t = tables_at(shared.tables[state[i]], dtheta_rad[i]);
    if (t == nullptr || problems[i].s.slope == 0.0) continue;
    Route& r = routes[i];
    r.tables = t;
    r.frame = angle_frame(problems[i].c, problems[i].s);
    const std::optional<TableWindow> w = table_window(*t, r.frame, s.thickness_m);
    if (!w) continue;
    r.window = *w;
    walk_whole[i] = 0;
    if (w->u_first_m > 0.0) {
      DepthProblem p = problems[i];
      p.thickness_m = w->u_first_m;
      r.in = static_cast<int>(in.size());
      in.push_back(p);
    }
  }
  std::vector<DepthSolution> in_solved(in.size());
  propagate_within_each(in, s.thickness_m, walk_in_share * tolerance, max_slabs, in_solved, cancel);
  for (std::size_t i = 0; i < n; ++i) {
    if (walk_whole[i]) continue;
    Route& r = routes[i];
    const DepthTables& t = *r.tables;
    Amplitudes D{1.0, 0.0};
    int slabs = 0, rejected = 0;
    if (r.in >= 0) {
      const DepthSolution& d = in_solved[r.in];
      if (!d.converged) {
        walk_whole[i] = 1;
        continue;
      }
      D = d.exit, slabs = d.slabs, rejected = d.rejected;
    }
    double error = 0.0;
    D = across(t, r.frame, dtheta_rad[i], r.window, D, error);
    if (!(error <= t.interpolation_allowed)) {
      walk_whole[i] = 1;
      continue;
    }
    const double absorption = std::exp(-(r.window.u_last_m - r.window.u_first_m) * r.frame.absorption_rate);
    D = {D.D0 * absorption, D.Dh * absorption};
    out[i] = DepthSolution{D, slabs, rejected, true};
    const double left = s.thickness_m - r.window.u_last_m;
    if (left > 0.0) {
      DepthProblem p = problems[i];
      p.s.at_surface -= p.s.slope * r.window.u_last_m;  // the walk's own entrance at the last node
      p.entrance = D;
      p.thickness_m = left;
      r.out = static_cast<int>(out_walks.size());
      out_walks.push_back(p);
    }
  }
  std::vector<DepthSolution> out_solved(out_walks.size());
  propagate_within_each(out_walks, s.thickness_m, walk_out_share * tolerance, max_slabs, out_solved, cancel);
  for (std::size_t i = 0; i < n; ++i) {
    if (walk_whole[i] || routes[i].out < 0) continue;
    const DepthSolution& d = out_solved[routes[i].out];
    if (!d.converged) {
      walk_whole[i] = 1;
      continue;
    }
    out[i] = DepthSolution{d.exit, out[i].slabs + d.slabs, out[i].rejected + d.rejected, true};
  }
  std::vector<DepthProblem> whole;
  for (std::size_t i = 0; i < n; ++i)
    if (walk_whole[i]) whole.push_back(problems[i]);
  std::vector<DepthSolution> whole_solved(whole.size());
  propagate_within_each(whole, s.thickness_m, tolerance, max_slabs, whole_solved, cancel);
  for (std::size_t i = 0, w = 0; i < n; ++i)
    if (walk_whole[i]) out[i] = whole_solved[w++];
}

// A flat plate's coefficients are constant: one step through the whole depth is exact, four
// angles side by side.
void solve_flat(std::span<const DepthProblem> problems, double thickness_m, std::span<DepthSolution> out) {
  for (std::size_t first = 0; first < problems.size(); first += lanes) {
    SteppersInLanes st;
    AmplitudesInLanes D;
    std::array<double, lanes> z{}, h{}, rate{};
    for (int l = 0; l < lanes; ++l) {
      const DepthProblem& p = problems[std::min(first + static_cast<std::size_t>(l), problems.size() - 1)];
      const SlabStepper one = slab_stepper(p.c, p.s);
      set_lane(st, l, one);
      rate[l] = one.absorption_rate;
      D.D0_re[l] = 1.0;
      h[l] = -thickness_m;
    }
    const AmplitudesInLanes exit = step_lanes(st, D, z, h);
    for (int l = 0; l < lanes && first + static_cast<std::size_t>(l) < problems.size(); ++l) {
      const double absorption = std::exp(-thickness_m * rate[l]);
      const Amplitudes a{{exit.D0_re[l] * absorption, exit.D0_im[l] * absorption},
                         {exit.Dh_re[l] * absorption, exit.Dh_im[l] * absorption}};
      out[first + static_cast<std::size_t>(l)] =
          DepthSolution{a, 1, 0, std::isfinite(std::norm(a.D0) + std::norm(a.Dh))};
    }
  }
}

// Reflecting crystals: constant coefficients in closed form; the others walked up from the back,
// or, where tables serve the angle, walked up to the window's last node, carried across it as a
// Moebius map of ξ by the tables' propagator, and walked on from its first node to the entrance.
void solve_bragg(const Setting& s, const SharedDepth* shared, std::span<const DepthProblem> problems,
                 std::span<const int> state, std::span<const double> dtheta_rad, std::span<BraggAmplitudes> out,
                 double tolerance, const std::atomic<bool>* cancel) {
  const std::size_t n = problems.size();
  const double t = s.thickness_m;
  struct Route {
    const DepthTables* tables = nullptr;
    AngleFrame frame;
    TableWindow window;
    int deep = -1, shallow = -1;  // their walks, or -1 for none
  };
  std::vector<Route> routes(n);
  std::vector<char> walk_whole(n, 0);
  std::vector<BraggProblem> deep;
  for (std::size_t i = 0; i < n; ++i) {
    const DepthProblem& p = problems[i];
    if (p.s.slope == 0.0) {
      out[i] = bragg_flat(p.c, p.s, t);
      continue;
    }
    walk_whole[i] = 1;
    const DepthTables* tables = shared != nullptr ? tables_at(shared->tables[state[i]], dtheta_rad[i]) : nullptr;
    if (tables == nullptr) continue;
    Route& r = routes[i];
    r.frame = angle_frame(p.c, p.s);
    const std::optional<TableWindow> w = table_window(*tables, r.frame, t);
    if (!w) continue;
    r.tables = tables;
    r.window = *w;
    walk_whole[i] = 0;
    if (w->u_last_m < t) {
      BraggProblem b{p};
      b.depth.s.at_surface -= p.s.slope * w->u_last_m;  // the walk's own top at the last node
      b.depth.thickness_m = t - w->u_last_m;
      r.deep = static_cast<int>(deep.size());
      deep.push_back(b);
    }
  }
  std::vector<BraggAmplitudes> deep_solved(deep.size());
  bragg_walk_each(deep, t, walk_out_share * tolerance, max_slabs, deep_solved, cancel);
  std::vector<BraggProblem> shallow;
  for (std::size_t i = 0; i < n; ++i) {
    Route& r = routes[i];
    if (walk_whole[i] || r.tables == nullptr) continue;
    BraggAmplitudes below{{1.0, 0.0}, 0, 0, true};
    if (r.deep >= 0) below = deep_solved[r.deep];
    if (!below.converged) {
      walk_whole[i] = 1;
      continue;
    }
    // The window's propagator, column by column, and its interpolation error as an operator.
    double error_0 = 0.0, error_h = 0.0;
    const Amplitudes column_0 = across(*r.tables, r.frame, dtheta_rad[i], r.window, {1.0, 0.0}, error_0);
    const Amplitudes column_h = across(*r.tables, r.frame, dtheta_rad[i], r.window, {0.0, 1.0}, error_h);
    const cplx xi_below = below.surfaces.Dh;
    const Up up = up_through(column_0.D0, column_h.D0, column_0.Dh, column_h.Dh, xi_below);
    // An error δP moves ξ above by about |factor| |δP| (1 + |ξ|)(1 + |ξ below|), and the factor
    // by |factor| |δP| (1 + |ξ below|) of itself; δP bounded from the errors in the norm of R + T.
    const double w = r.frame.weight;
    const double dP = (error_0 + error_h / std::sqrt(w)) * std::max(1.0, 1.0 / std::sqrt(w));
    const double spread = std::abs(up.factor) * dP * (1.0 + std::abs(xi_below));
    const double absorption = std::exp(-(r.window.u_last_m - r.window.u_first_m) * r.frame.absorption_rate);
    const cplx transmitted = below.surfaces.D0 * up.factor * absorption;
    const double error_r = 2.0 * std::sqrt(w) * spread * (1.0 + std::abs(up.xi));
    const double error_t = 2.0 * spread * std::min(1.0, std::norm(transmitted));
    if (!(std::max(error_r, error_t) <= r.tables->interpolation_allowed) ||
        !std::isfinite(std::norm(up.xi) + std::norm(transmitted))) {
      walk_whole[i] = 1;
      continue;
    }
    out[i] = BraggAmplitudes{{transmitted, up.xi}, below.slabs, below.rejected, true};
    if (r.window.u_first_m > 0.0) {
      BraggProblem b{problems[i], up.xi, transmitted};
      b.depth.thickness_m = r.window.u_first_m;
      r.shallow = static_cast<int>(shallow.size());
      shallow.push_back(b);
    }
  }
  std::vector<BraggAmplitudes> shallow_solved(shallow.size());
  bragg_walk_each(shallow, t, walk_in_share * tolerance, max_slabs, shallow_solved, cancel);
  for (std::size_t i = 0; i < n; ++i) {
    if (walk_whole[i] || routes[i].shallow < 0) continue;
    const BraggAmplitudes& d = shallow_solved[routes[i].shallow];
    if (!d.converged) {
      walk_whole[i] = 1;
      continue;
    }
    out[i] = BraggAmplitudes{d.surfaces, out[i].slabs + d.slabs, out[i].rejected + d.rejected, true};
  }
  std::vector<BraggProblem> whole;
  for (std::size_t i = 0; i < n; ++i)
    if (walk_whole[i]) whole.push_back({problems[i]});
  std::vector<BraggAmplitudes> whole_solved(whole.size());
  bragg_walk_each(whole, t, tolerance, max_slabs, whole_solved, cancel);
  for (std::size_t i = 0, k = 0; i < n; ++i)
    if (walk_whole[i]) out[i] = whole_solved[k++];
}

// Tables for the points of one family in [first, last] (of the points in order, `points` from
// first_index on), halved until one set of interpolation angles can serve a span, as long as it
// pays. `sorted` gives the points in order, needed only once a span is split.
void serve(const EquationAt& equation_at, double thickness_m, double first, double last, std::size_t first_index,
           std::size_t points, const std::function<const std::vector<double>&()>& sorted, const SolveOptions& options,
           NodeBound bound, std::vector<DepthTables>& out, int depth = 0) {
  const std::size_t needed = interpolation_angles(equation_at, thickness_m, first, last, options.tolerance, bound);
  if (needed == 0) return;
  if (needed > most_interpolation_angles) {
    if (depth >= 12 || points < 128 || (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)))
      return;
    const std::vector<double>& a = sorted();
    const std::size_t half = points / 2;
    serve(equation_at, thickness_m, a[first_index], a[first_index + half - 1], first_index, half, sorted, options,
          bound, out, depth + 1);
    serve(equation_at, thickness_m, a[first_index + half], a[first_index + points - 1], first_index + half,
          points - half, sorted, options, bound, out, depth + 1);
    return;
  }
  if (std::optional<DepthTables> t = depth_tables(equation_at, thickness_m, first, last, points, options.tolerance,
                                                  thread_count(options), options.cancel, options.pool, bound))
    out.push_back(std::move(*t));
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
  const double bending = std::sqrt(std::fabs(line.slope)) * s.thickness_m;
  // A plate much thinner than its bending length is nearly flat: the exact turn of each slab
  // carries the coupling, and one slab through the whole depth is tried first.
  if (bending < 0.5) return 1;
  const double coupling = std::sqrt(std::abs(c.c_b * c.c_h));
  const double per_slab = std::max(bending, coupling / 2.0 * s.thickness_m);
  if (!(per_slab < max_slabs)) return max_slabs;
  return std::max(2, static_cast<int>(std::ceil(per_slab)));
}

PointSolution solve_point(const Setting& s, double dtheta_rad, double C, double tolerance) {
  const std::optional<DepthProblem> p = depth_problem(s, dtheta_rad, C);
  if (!p) return {{nan, nan}, no_amplitudes, 0, false};  // neither Laue nor Bragg
  if (reflecting(*p)) {
    BraggAmplitudes d;
    const int state = 0;
    solve_bragg(s, nullptr, std::span(&*p, 1), std::span(&state, 1), std::span(&dtheta_rad, 1), std::span(&d, 1),
                tolerance, nullptr);
    return point_from(*p, s.thickness_m, d);
  }
  return point_from(*p, s.thickness_m,
                    propagate_within(p->c, p->s, s.thickness_m, tolerance, p->first_slab_m, max_slabs));
}

SharedDepth shared_depth(const Setting& s, std::span<const double> dtheta_urad, const SolveOptions& options) {
  SharedDepth shared;
  if (s.radius_m == 0.0 || setting_error(s) != "" || !(options.tolerance > 0.0)) return shared;
  // The angles in the setting's case (Laue or Bragg): their span and count, and only where the span must be
  // split, the angles themselves in order. A long list is looked through with the cancel
  // flag in view.
  const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };
  const bool bragg = geometry_at(s.asymmetry_rad, s.bragg_angle_rad) == Geometry::bragg;
  const auto in_case = [&](double d) {
    const ScanGeometry g = scan_geometry(s, d * 1e-6);
    return g.gamma_0 > 0.0 && (bragg ? g.gamma_h < 0.0 : g.gamma_h > 0.0);
  };
  double lowest = INFINITY, highest = -INFINITY;
  std::size_t inside = 0;
  for (std::size_t i = 0; i < dtheta_urad.size(); ++i) {
    if (i % cancel_poll_interval == cancel_poll_interval - 1 && cancelled()) return shared;
    if (!in_case(dtheta_urad[i])) continue;
    lowest = std::min(lowest, dtheta_urad[i] * 1e-6);
    highest = std::max(highest, dtheta_urad[i] * 1e-6);
    ++inside;
  }
  if (inside < 2) return shared;
  std::vector<double> angles;  // ascending, once a span is split
  const auto sorted = [&]() -> const std::vector<double>& {
    if (angles.empty()) {
      angles.reserve(inside);
      for (double d : dtheta_urad)
        if (in_case(d)) angles.push_back(d * 1e-6);
      std::sort(angles.begin(), angles.end());
    }
    return angles;
  };
  const int count = s.polarization == Polarization::unpolarized ? 2 : 1;
  for (int k = 0; k < count; ++k) {
    const bool p_polarized = s.polarization == Polarization::p || k == 1;
    serve(angle_equations(s, p_polarized), s.thickness_m, lowest, highest, 0, inside, sorted, options, NodeBound::plain,
          shared.tables[k]);
  }
  return shared;
}

SharedDepth shared_depth(std::span<const EquationAt> states, double thickness_m, std::span<const double> x_rad,
                         std::span<const double> breaks_rad, const SolveOptions& options, NodeBound bound) {
  SharedDepth shared;
  if (states.empty() || states.size() > shared.tables.size() || !(options.tolerance > 0.0)) return shared;
  const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };
  // The points between two breaks, and beyond the last (those whose x is at least the break's):
  // their span and count, and only where a span must be split, the points themselves in order.
  struct Segment {
    double low = INFINITY, high = -INFINITY;
    std::size_t count = 0;
  };
  std::vector<Segment> segments(breaks_rad.size() + 1);
  for (std::size_t i = 0; i < x_rad.size(); ++i) {
    if (i % cancel_poll_interval == cancel_poll_interval - 1 && cancelled()) return shared;
    const double x = x_rad[i];
    if (!std::isfinite(x)) continue;
    Segment& g = segments[static_cast<std::size_t>(std::upper_bound(breaks_rad.begin(), breaks_rad.end(), x) -
                                                   breaks_rad.begin())];
    g.low = std::min(g.low, x);
    g.high = std::max(g.high, x);
    ++g.count;
  }
  std::vector<double> in_order;
  const auto sorted = [&]() -> const std::vector<double>& {
    if (in_order.empty()) {
      for (double x : x_rad)
        if (std::isfinite(x)) in_order.push_back(x);
      std::sort(in_order.begin(), in_order.end());
    }
    return in_order;
  };
  for (std::size_t k = 0; k < states.size(); ++k) {
    std::size_t first_index = 0;
    for (const Segment& g : segments) {
      if (g.count >= 2)
        serve(states[k], thickness_m, g.low, g.high, first_index, g.count, sorted, options, bound, shared.tables[k]);
      first_index += g.count;
    }
  }
  return shared;
}

std::vector<PointSolution> solve_points(std::span<const FamilyPoint> points, const SharedDepth& shared,
                                        double tolerance, const std::atomic<bool>* cancel) {
  if (!(tolerance > 0.0)) throw std::invalid_argument(std::string(tolerance_not_positive));
  std::vector<PointSolution> out(points.size(), PointSolution{{nan, nan}, no_amplitudes, 0, false});
  if (points.empty()) return out;
  const Setting& plate = *points.front().setting;
  // The Laue points and the Bragg points (reflecting, walked up from the back), each with its
  // point, its state and its x in the tables.
  struct Problems {
    std::vector<DepthProblem> problems;
    std::vector<int> state;
    std::vector<double> dtheta_rad;
    std::vector<std::size_t> of;
  } laue, bragg;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FamilyPoint& p = points[i];
    if (const std::string error = setting_error(*p.setting); !error.empty()) throw std::invalid_argument(error);
    if (p.setting->thickness_m != plate.thickness_m || (p.setting->radius_m == 0.0) != (plate.radius_m == 0.0))
      throw std::invalid_argument("the points of solve_points are of one plate");
    const States st = states(*p.setting, p.setting->bragg_angle_rad + p.dtheta_rad);
    if (p.state < 0 || p.state >= st.count) throw std::invalid_argument("no such polarization state in the setting");
    const std::optional<DepthProblem> problem = depth_problem(*p.setting, p.dtheta_rad, st.C[p.state]);
    if (!problem) continue;  // neither a Laue nor a Bragg case
    Problems& to = reflecting(*problem) ? bragg : laue;
    to.problems.push_back(*problem);
    to.state.push_back(p.state);
    to.dtheta_rad.push_back(p.dtheta_rad);
    to.of.push_back(i);
  }
  std::vector<DepthSolution> solutions(laue.problems.size());
  if (plate.radius_m == 0.0) {
    solve_flat(laue.problems, plate.thickness_m, solutions);
  } else {
    solve_with_tables(plate, shared, laue.problems, laue.state, laue.dtheta_rad, solutions, tolerance, cancel);
  }
  for (std::size_t j = 0; j < laue.problems.size(); ++j)
    out[laue.of[j]] = point_from(laue.problems[j], plate.thickness_m, solutions[j]);
  std::vector<BraggAmplitudes> reflected(bragg.problems.size());
  solve_bragg(plate, &shared, bragg.problems, bragg.state, bragg.dtheta_rad, reflected, tolerance, cancel);
  for (std::size_t j = 0; j < bragg.problems.size(); ++j)
    out[bragg.of[j]] = point_from(bragg.problems[j], plate.thickness_m, reflected[j]);
  return out;
}

Curve solve_curve(const Setting& s, std::span<const double> dtheta_urad, const SolveOptions& given) {
  // The tables and the points on the same threads.
  const PoolForCall pool(given.pool, std::max(1u, curve_threads(given, dtheta_urad.size())));
  SolveOptions options = given;
  options.pool = pool.get();
  // Tables for a setting or tolerance refused are none, and the refusal is solve_curve's below.
  return solve_curve(s, dtheta_urad, options, shared_depth(s, dtheta_urad, options));
}

Curve solve_curve(const Setting& s, std::span<const double> dtheta_urad, const SolveOptions& options,
                  const SharedDepth& shared) {
  if (const std::string error = setting_error(s); !error.empty()) throw std::invalid_argument(error);
  if (!(options.tolerance > 0.0)) throw std::invalid_argument(std::string(tolerance_not_positive));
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
  const unsigned threads = curve_threads(options, n);
  const std::size_t chunk = std::clamp<std::size_t>(n / (8 * std::max(1u, threads)), least_chunk, most_chunk);
  std::atomic<std::size_t> next{0};
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed); };
  auto work = [&] {
    std::vector<DepthProblem> problems, bragg;
    std::vector<DepthSolution> solutions;
    std::vector<BraggAmplitudes> bragg_solutions;
    std::vector<int> bragg_state;          // as `state`, of `bragg`
    std::vector<double> bragg_dtheta_rad;  // per problem of `bragg`
    // Per point and state: its problem in `problems`, -2 - its problem in `bragg`, or -1 for none.
    std::vector<int> slot;
    std::vector<int> state;                  // per problem: 0 for the first state, 1 for p of an unpolarized beam
    std::vector<double> problem_dtheta_rad;  // per problem
    for (std::size_t first; !cancelled() && (first = next.fetch_add(chunk)) < n;) {
      const std::size_t last = std::min(n, first + chunk);
      problems.clear();
      bragg.clear();
      bragg_state.clear();
      bragg_dtheta_rad.clear();
      slot.clear();
      state.clear();
      problem_dtheta_rad.clear();
      for (std::size_t i = first; i < last; ++i) {
        const double dtheta_rad = dtheta_urad[i] * 1e-6;
        const States st = states(s, s.bragg_angle_rad + dtheta_rad);
        LinearTerm line;  // of the first state, once it has a problem
        bool line_known = false;
        for (int k = 0; k < 2; ++k) {
          std::optional<DepthProblem> p;
          if (k < st.count) p = depth_problem(s, dtheta_rad, st.C[k], line_known ? &line : nullptr);
          if (p && k == 0) line = p->s, line_known = true;
          if (p && reflecting(*p)) {
            slot.push_back(-2 - static_cast<int>(bragg.size()));
            bragg.push_back(*p);
            bragg_state.push_back(k);
            bragg_dtheta_rad.push_back(dtheta_rad);
            continue;
          }
          slot.push_back(p ? static_cast<int>(problems.size()) : -1);
          if (p) {
            problems.push_back(*p);
            state.push_back(k);
            problem_dtheta_rad.push_back(dtheta_rad);
          }
        }
      }
      solutions.assign(problems.size(), DepthSolution{});
      if (s.radius_m == 0.0) {
        solve_flat(problems, s.thickness_m, solutions);
      } else {
        solve_with_tables(s, shared, problems, state, problem_dtheta_rad, solutions, options.tolerance, options.cancel);
      }
      bragg_solutions.assign(bragg.size(), BraggAmplitudes{});
      solve_bragg(s, &shared, bragg, bragg_state, bragg_dtheta_rad, bragg_solutions, options.tolerance, options.cancel);
      for (std::size_t i = first; i < last; ++i) {
        const int* at = &slot[2 * (i - first)];
        const int count = s.polarization == Polarization::unpolarized ? 2 : 1;
        Intensities sum{0.0, 0.0};
        bool ok = true;
        PointSolution points[2];
        for (int k = 0; k < count && ok; ++k) {
          if (at[k] == -1) {
            ok = false;
            break;
          }
          points[k] = at[k] >= 0 ? point_from(problems[at[k]], s.thickness_m, solutions[at[k]])
                                 : point_from(bragg[-2 - at[k]], s.thickness_m, bragg_solutions[-2 - at[k]]);
          ok = points[k].converged;
          sum = k == 0 ? points[k].value
                       : Intensities{(sum.diffracted + points[k].value.diffracted) / 2.0,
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
  parallel(options.pool, threads, work);
  curve.unconverged = static_cast<std::size_t>(std::count(converged.begin(), converged.end(), 0));
  curve.cancelled = cancelled();
  return curve;
}

}  // namespace takagi_taupin
