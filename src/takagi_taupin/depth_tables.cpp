#include "takagi_taupin/depth_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "takagi_taupin/adaptive_depth.h"

namespace takagi_taupin {
namespace {

// Grid spacing in bending lengths: an angle's own walks are shorter than one slab of its walk.
constexpr double grid_dv = 0.25;
// Below this many bending lengths through the plate the walks alone are as cheap.
constexpr double least_bending_lengths = 4.0;
constexpr int most_substeps = 1 << 12;
// Of the tolerance, for the amplitudes' interpolation error.
constexpr double interpolation_share = 0.05;

Propagator2 times(const Propagator2& a, const Propagator2& b) {
  return {a.m00 * b.m00 + a.m01 * b.m10, a.m00 * b.m01 + a.m01 * b.m11, a.m10 * b.m00 + a.m11 * b.m10,
          a.m10 * b.m01 + a.m11 * b.m11};
}

std::size_t block_of(const DepthTables& t, std::size_t laying, std::size_t slab) {
  return (slab + t.block - laying * (t.block / 2)) / t.block;
}

Amplitudes apply(const Propagator2& m, const Amplitudes& d) {
  return {m.m00 * d.D0 + m.m01 * d.Dh, m.m10 * d.D0 + m.m11 * d.Dh};
}

double norm_of(const Amplitudes& d, double weight) { return std::sqrt(std::norm(d.D0) + weight * std::norm(d.Dh)); }

// The parameters that tell the angles' equations apart.
struct Shape {
  cplx p;
  double y;
};
Shape shape(const Coefficients& c, LinearTerm s) {
  const SlabStepper st = slab_stepper(c, s);
  const double kappa2 = std::fabs(s.slope);
  return {st.bc / kappa2, st.eta_0.imag() / std::sqrt(kappa2)};
}

using Angle = PointEquation;
std::optional<Angle> angle(const Setting& s, bool p_polarized, double dtheta_rad) {
  const Coefficients c = coefficients(s, dtheta_rad, polarization_factor(p_polarized, s.bragg_angle_rad + dtheta_rad));
  if (!(c.geometry.gamma_0 > 0.0 && c.geometry.gamma_h != 0.0)) return std::nullopt;  // Laue or Bragg
  return Angle{c, deformation_line(s, c)};
}

// The interpolation angles' propagators through one grid slab, an angle to a lane, both
// columns of each carried through its lane's steps at once.
struct GridLanes {
  std::size_t angles = 0;
  std::vector<SlabStepper> st;
  std::vector<AngleFrame> frame;
  std::vector<SteppersInLanes> groups;  // lanes/4 of them
};

GridLanes grid_lanes(std::vector<SlabStepper> st, std::vector<AngleFrame> frame) {
  GridLanes g;
  g.angles = st.size();
  g.st = std::move(st);
  g.frame = std::move(frame);
  g.groups.resize((g.angles + lanes - 1) / lanes);
  for (std::size_t l = 0; l < g.groups.size() * lanes; ++l)
    set_lane(g.groups[l / lanes], static_cast<int>(l % lanes), g.st[std::min(l, g.angles - 1)]);
  return g;
}

// The slab of the grid from v to v + dv, in the shared variables, for every interpolation angle;
// false where its substeps would exceed `most_substeps`.
bool grid_slab(const GridLanes& g, double v, double dv, double allowed, int& substeps, Propagator2* out) {
  for (int n = substeps; n <= most_substeps; n *= 2) {
    std::vector<TwoInLanes> D(g.groups.size());
    for (TwoInLanes& d : D) {
      d.first.D0_re.fill(1.0);
      d.second.Dh_re.fill(1.0);
    }
    std::vector<double> error(g.angles, 0.0);
    for (int i = 0; i < n; ++i) {
      for (std::size_t gi = 0; gi < g.groups.size(); ++gi) {
        std::array<double, lanes> z{}, h{}, z_half{}, h_half{};
        for (int l = 0; l < lanes; ++l) {
          const AngleFrame& f = g.frame[std::min(gi * lanes + static_cast<std::size_t>(l), g.angles - 1)];
          h[l] = -dv / f.kappa / n;
          z[l] = -(v - f.v_surface) / f.kappa + i * h[l];
          h_half[l] = h[l] / 2.0;
          z_half[l] = z[l] + h_half[l];
        }
        const TwoInLanes whole = step_lanes(g.groups[gi], D[gi], z, h);
        const TwoInLanes halves = step_lanes(g.groups[gi], step_lanes(g.groups[gi], D[gi], z, h_half), z_half, h_half);
        for (int l = 0; l < lanes; ++l) {
          const std::size_t k = gi * lanes + static_cast<std::size_t>(l);
          if (k >= g.angles) break;
          const SlabStepper& st = g.st[k];
          const cplx a_mid = cplx(0.0, -0.5) * (st.eta_0 + st.slope * z_half[l]);
          const double part = halves_error_part(std::sqrt(std::abs(a_mid * a_mid + st.bc)) * std::fabs(h[l]));
          // The operator's error in the norm of R + T, column by column: the second column's
          // unit input has norm √(γh/γ0).
          for (int c = 0; c < 2; ++c) {
            const AmplitudesInLanes& a = c == 0 ? halves.first : halves.second;
            const AmplitudesInLanes& b = c == 0 ? whole.first : whole.second;
            const Amplitudes difference{{a.D0_re[l] - b.D0_re[l], a.D0_im[l] - b.D0_im[l]},
                                        {a.Dh_re[l] - b.Dh_re[l], a.Dh_im[l] - b.Dh_im[l]}};
            const double e = norm_of(difference, g.frame[k].weight) * part;
            error[k] += c == 0 ? e : e / std::sqrt(g.frame[k].weight);
          }
        }
        D[gi] = halves;
      }
    }
    const double largest = *std::max_element(error.begin(), error.end());
    if (!(largest <= allowed)) {
      // Error ∝ n⁻⁶: straight to the count that should hold (the loop doubles once more).
      if (largest < 1.0)
        for (double over = largest / allowed / 64.0; over > 1.0 && n < most_substeps; over /= 64.0) n *= 2;
      continue;
    }
    // Error ∝ n⁻⁶: half as many substeps would still hold with room to spare.
    substeps = largest * 64.0 < allowed / 2.0 && n > 1 ? n / 2 : n;
    for (std::size_t k = 0; k < g.angles; ++k) {
      const auto column = [&](const AmplitudesInLanes& d) {
        const std::size_t l = k % lanes;
        return Amplitudes{{d.D0_re[l], d.D0_im[l]}, {d.Dh_re[l], d.Dh_im[l]}};
      };
      const Amplitudes a = column(D[k / lanes].first), b = column(D[k / lanes].second);
      // In the shared variables: D'h = scale Dh.
      out[k] = {a.D0, b.D0 / g.frame[k].scale, a.Dh * g.frame[k].scale, b.Dh};
    }
    return true;
  }
  return false;
}

}  // namespace

EquationAt angle_equations(const Setting& s, bool p_polarized) {
  return [&s, p_polarized](double dtheta_rad) { return angle(s, p_polarized, dtheta_rad); };
}

AngleFrame angle_frame(const Coefficients& c, LinearTerm s) {
  const SlabStepper st = slab_stepper(c, s);
  AngleFrame f;
  f.kappa = std::sqrt(std::fabs(s.slope));
  f.sign = s.slope > 0.0 ? 1.0 : -1.0;
  f.v_surface = -f.sign * st.eta_0.real() / f.kappa;
  f.scale = st.b / f.kappa;
  f.absorption_rate = st.absorption_rate;
  f.weight = c.geometry.q_0 / std::fabs(c.geometry.q_h);
  return f;
}

namespace {

// What the angles [first, last] span in the shared equation, from the ends and the middle.
struct Span {
  double v_low = INFINITY, v_high = -INFINITY;  // of the windows
  double run = 0.0;                             // the longest window, bending lengths
  std::size_t angles = 0;                       // interpolation angles needed, 0: none can serve
};

Span span_of(const EquationAt& equation_at, double thickness_m, double first_dtheta_rad, double last_dtheta_rad,
             double tolerance, NodeBound bound) {
  Span out;
  if (!(last_dtheta_rad > first_dtheta_rad)) return out;
  std::vector<Shape> shapes;
  for (double dtheta : {first_dtheta_rad, (first_dtheta_rad + last_dtheta_rad) / 2.0, last_dtheta_rad}) {
    const std::optional<Angle> a = equation_at(dtheta);
    if (!a || a->line.slope == 0.0) return Span{};
    const AngleFrame f = angle_frame(a->c, a->line);
    const double length = f.kappa * thickness_m;
    out.run = std::max(out.run, length);
    out.v_low = std::min(out.v_low, f.v_surface);
    out.v_high = std::max(out.v_high, f.v_surface + length);
    shapes.push_back(shape(a->c, a->line));
  }
  if (out.run < least_bending_lengths) return Span{};
  double spread = 0.0;
  for (const Shape& x : shapes)
    for (const Shape& y : shapes) spread = std::max(spread, std::abs(x.p - y.p) + std::fabs(x.y - y.y));
  // An equation's propagator over a run of length L moves by about L δ under a change δ of p or y;
  // n angles interpolate a change of L δ to about (L δ)ⁿ / n!, and Chebyshev angles to some
  // 2 (L δ / 4)ⁿ / n! (their own bound, where the n-th derivative follows L δ). One angle more
  // than that, so that the estimate from one angle fewer (across()) holds too.
  const double change = out.run * spread;
  const double first_term = bound == NodeBound::chebyshev ? change / 2.0 : change;
  const double per_angle = bound == NodeBound::chebyshev ? change / 4.0 : change;
  std::size_t n = 1;
  for (double term = first_term; n <= most_interpolation_angles && term > interpolation_share * tolerance;
       term *= per_angle / static_cast<double>(n + 1))
    ++n;
  out.angles = std::max<std::size_t>(n + 1, 2);
  return out;
}

}  // namespace

std::size_t interpolation_angles(const EquationAt& equation_at, double thickness_m, double first, double last,
                                 double tolerance, NodeBound bound) {
  return span_of(equation_at, thickness_m, first, last, tolerance, bound).angles;
}

std::size_t interpolation_angles(const Setting& s, bool p_polarized, double first_dtheta_rad, double last_dtheta_rad,
                                 double tolerance) {
  if (s.radius_m == 0.0) return 0;
  return interpolation_angles(angle_equations(s, p_polarized), s.thickness_m, first_dtheta_rad, last_dtheta_rad,
                              tolerance);
}

std::optional<DepthTables> depth_tables(const Setting& s, bool p_polarized, double first_dtheta_rad,
                                        double last_dtheta_rad, std::size_t points, double tolerance, unsigned threads,
                                        const std::atomic<bool>* cancel, WorkerPool* pool) {
  if (s.radius_m == 0.0) return std::nullopt;
  return depth_tables(angle_equations(s, p_polarized), s.thickness_m, first_dtheta_rad, last_dtheta_rad, points,
                      tolerance, threads, cancel, pool);
}

std::optional<DepthTables> depth_tables(const EquationAt& equation_at, double thickness_m, double first_dtheta_rad,
                                        double last_dtheta_rad, std::size_t points, double tolerance, unsigned threads,
                                        const std::atomic<bool>* cancel, WorkerPool* pool, NodeBound bound) {
  const Span span = span_of(equation_at, thickness_m, first_dtheta_rad, last_dtheta_rad, tolerance, bound);
  const std::size_t n = span.angles;
  if (n == 0 || n > most_interpolation_angles) return std::nullopt;
  const double run = span.run, v_low = span.v_low, v_high = span.v_high;
  DepthTables t;
  t.first_dtheta_rad = first_dtheta_rad;
  t.last_dtheta_rad = last_dtheta_rad;
  t.interpolation_allowed = interpolation_share * tolerance;
  const double table_allowed = 0.05 * tolerance;
  const double middle = (first_dtheta_rad + last_dtheta_rad) / 2.0, half = (last_dtheta_rad - first_dtheta_rad) / 2.0;
  for (std::size_t k = 0; k < n; ++k)
    t.node_dtheta_rad.push_back(middle + half * std::cos((2.0 * static_cast<double>(k) + 1.0) * std::numbers::pi /
                                                         (2.0 * static_cast<double>(n))));

  t.dv = grid_dv;
  t.v_first = v_low - t.dv;
  t.slabs = static_cast<std::size_t>(std::ceil((v_high - t.v_first) / t.dv)) + 1;
  t.longest_run = static_cast<std::size_t>(std::ceil(run * (1.0 + 1e-3) / t.dv)) + 2;
  const double slab_allowed = table_allowed / static_cast<double>(t.longest_run);
  // An angle walking alone takes some three slabs a bending length; the tables take about two
  // substeps a grid slab for each interpolation angle, at half the cost a lane.
  if (static_cast<double>(points) * run < 2.0 * static_cast<double>(t.slabs * n)) return std::nullopt;
  std::vector<SlabStepper> steppers;
  std::vector<AngleFrame> frames;
  for (double node : t.node_dtheta_rad) {
    const std::optional<Angle> a = equation_at(node);
    if (!a || a->line.slope == 0.0) return std::nullopt;
    steppers.push_back(slab_stepper(a->c, a->line));
    frames.push_back(angle_frame(a->c, a->line));
  }
  const GridLanes g = grid_lanes(std::move(steppers), std::move(frames));
  t.runs.resize(n * 5 * t.slabs);
  // The grid slabs in pieces of a fixed length, each piece starting from one substep, so that
  // the tables do not depend on the threads that fill them.
  constexpr std::size_t piece = 32;
  const std::size_t pieces = (t.slabs + piece - 1) / piece;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto fill = [&] {
    std::vector<Propagator2> slab(n);
    for (std::size_t at; !failed.load(std::memory_order_relaxed) && (at = next.fetch_add(1)) < pieces;) {
      int substeps = 1;
      for (std::size_t j = at * piece; j < std::min(t.slabs, (at + 1) * piece); ++j) {
        if ((cancel != nullptr && cancel->load(std::memory_order_relaxed)) ||
            !grid_slab(g, t.v_first + static_cast<double>(j) * t.dv, t.dv, slab_allowed, substeps, slab.data())) {
          failed = true;
          return;
        }
        for (std::size_t k = 0; k < n; ++k) t.runs[(5 * k + 4) * t.slabs + j] = slab[k];
      }
    }
  };
  parallel(pool, static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), pieces)), fill);
  if (failed) return std::nullopt;
  // Blocks of `block` slabs, laid twice, the second half a block on: each holds the products
  // from every slab to its block's end and from its block's start to every slab.
  t.block = t.longest_run;
  for (std::size_t k = 0; k < n; ++k) {
    Propagator2* table = &t.runs[5 * k * t.slabs];
    const Propagator2* single = &table[4 * t.slabs];
    for (std::size_t o = 0; o < 2; ++o) {
      Propagator2* to_end = &table[(2 * o) * t.slabs];
      Propagator2* from_start = &table[(2 * o + 1) * t.slabs];
      for (std::size_t i = 0; i < t.slabs; ++i) {
        const bool starts = i == 0 || block_of(t, o, i) != block_of(t, o, i - 1);
        from_start[i] = starts ? single[i] : times(single[i], from_start[i - 1]);
      }
      for (std::size_t i = t.slabs; i-- > 0;) {
        const bool ends = i + 1 == t.slabs || block_of(t, o, i) != block_of(t, o, i + 1);
        to_end[i] = ends ? single[i] : times(to_end[i + 1], single[i]);
      }
    }
  }
  return t;
}

std::optional<TableWindow> table_window(const DepthTables& t, const AngleFrame& f, double thickness_m) {
  if (t.slabs == 0) return std::nullopt;
  const double from = (f.v_surface - t.v_first) / t.dv;
  const double to = (f.v_surface + f.kappa * thickness_m - t.v_first) / t.dv;
  if (!(from >= 0.0 && to <= static_cast<double>(t.slabs))) return std::nullopt;
  TableWindow w;
  w.first_node = static_cast<std::size_t>(std::ceil(from));
  w.last_node = static_cast<std::size_t>(std::floor(to));
  if (w.last_node <= w.first_node || w.last_node - w.first_node > t.longest_run) return std::nullopt;
  // Two neighbouring blocks of one of the two layings hold the window's slabs, unless it is one slab.
  const std::size_t l = w.first_node, r = w.last_node - 1;
  bool held = l == r;
  for (std::size_t o = 0; o < 2 && !held; ++o)
    if (block_of(t, o, l) + 1 == block_of(t, o, r)) w.laying = o, held = true;
  if (!held) return std::nullopt;
  w.u_first_m = (t.v_first + static_cast<double>(w.first_node) * t.dv - f.v_surface) / f.kappa;
  w.u_last_m = (t.v_first + static_cast<double>(w.last_node) * t.dv - f.v_surface) / f.kappa;
  w.u_first_m = std::clamp(w.u_first_m, 0.0, thickness_m);
  w.u_last_m = std::clamp(w.u_last_m, w.u_first_m, thickness_m);
  return w;
}

Amplitudes across(const DepthTables& t, const AngleFrame& f, double dtheta_rad, const TableWindow& w, Amplitudes D,
                  double& error) {
  const Amplitudes shared{D.D0, D.Dh * f.scale};
  const std::size_t l = w.first_node, r = w.last_node - 1;
  const std::size_t n = t.node_dtheta_rad.size();
  std::array<Amplitudes, most_interpolation_angles> at{};
  for (std::size_t k = 0; k < n; ++k) {
    const Propagator2* table = &t.runs[5 * k * t.slabs];
    if (l == r) {
      at[k] = apply(table[4 * t.slabs + l], shared);
    } else {
      const std::size_t o = w.laying;
      at[k] = apply(table[(2 * o + 1) * t.slabs + r], apply(table[(2 * o) * t.slabs + l], shared));
    }
  }
  // Lagrange in the angle, with all n angles and without the one farthest away: their
  // difference estimates the error of the second, which bounds that of the first.
  std::size_t farthest = 0;
  for (std::size_t k = 1; k < n; ++k)
    if (std::fabs(t.node_dtheta_rad[k] - dtheta_rad) > std::fabs(t.node_dtheta_rad[farthest] - dtheta_rad))
      farthest = k;
  Amplitudes all{0.0, 0.0}, fewer{0.0, 0.0};
  for (std::size_t k = 0; k < n; ++k) {
    double weight_all = 1.0, weight_fewer = 1.0;
    for (std::size_t m = 0; m < n; ++m) {
      if (m == k) continue;
      const double factor = (dtheta_rad - t.node_dtheta_rad[m]) / (t.node_dtheta_rad[k] - t.node_dtheta_rad[m]);
      weight_all *= factor;
      if (m != farthest) weight_fewer *= factor;
    }
    all = {all.D0 + weight_all * at[k].D0, all.Dh + weight_all * at[k].Dh};
    if (k != farthest) fewer = {fewer.D0 + weight_fewer * at[k].D0, fewer.Dh + weight_fewer * at[k].Dh};
  }
  const Amplitudes out{all.D0, all.Dh / f.scale};
  error = norm_of({all.D0 - fewer.D0, (all.Dh - fewer.Dh) / f.scale}, f.weight);
  return out;
}

}  // namespace takagi_taupin
