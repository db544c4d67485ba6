#pragma once
// Propagators that the angles of one curve share.
//
// In units of the bending length 1/κ (κ² = |ds/dz|) the depth equations of every angle of a
// bent plate are one equation, up to two parameters that hardly change across a curve. With
//   v = -sign(ds/dz) Re η(z) / κ   and   D'h = (b/κ) Dh   (η, b as in slab_stepper),
//   dD'/dv = -[[a, 1], [p, -a]],   a = -i (-sign(ds/dz) v + i y) / 2,   p = b c / κ²,   y = Im η / κ.
// The deviation from the Bragg condition, the one quantity that changes fast along the curve,
// only moves an angle's window in v: from v_s at the entrance to v_s + κ t at the exit. So the
// propagators between the nodes of one grid in v are computed once, for a few angles spread
// over the curve (p and y change by parts in 10⁴ there), and each angle takes the product over
// the nodes its window covers, interpolated in angle between those few, and walks by itself
// only from its entrance to the first node and from the last node to its exit.
#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/deformation.h"
#include "takagi_taupin/propagator.h"
#include "takagi_taupin/worker_pool.h"

namespace takagi_taupin {

// An angle's place in the shared equation.
struct AngleFrame {
  double kappa = 0.0;            // √|ds/dz|, 1/m
  double sign = 1.0;             // of ds/dz
  double v_surface = 0.0;        // v at the entrance surface
  cplx scale;                    // b/κ: D'h = scale × Dh
  double absorption_rate = 0.0;  // as SlabStepper's
  double weight = 0.0;           // γh/γ0, of the norm R + T
};
AngleFrame angle_frame(const Coefficients& c, LinearTerm s);

struct Propagator2 {
  cplx m00, m01, m10, m11;
};

// The grid, and for each interpolation angle the products over runs of grid slabs: any
// window is the product of two stored runs.
struct DepthTables {
  double first_dtheta_rad = 0.0, last_dtheta_rad = 0.0;  // the angles they serve
  double v_first = 0.0, dv = 0.0;                        // grid node j at v_first + j dv
  std::size_t slabs = 0;                                 // between the nodes
  std::size_t longest_run = 0;                           // the most slabs a window covers
  std::vector<double> node_dtheta_rad;                   // the interpolation angles
  std::size_t block = 0;                                 // slabs in a block of runs
  // 5 × slabs for each angle in turn: to each block's end and from its start, for blocks laid
  // from slab 0 and half a block on, then the slabs themselves. One block of memory: a scan
  // holds many tables at once, and each allocation of this size is a call to the system.
  std::vector<Propagator2> runs;
  double interpolation_allowed = 0.0;  // for the amplitudes, in the norm of R + T
};

// The tolerances of an angle's walk in to the first node and out from the last, as parts of
// the curve's (a walk keeps its amplitudes within 0.4 of its own): with the tables' and the
// interpolation's error, the amplitudes stay within 0.4 of the curve's tolerance, as a walk
// through the whole depth would.
inline constexpr double walk_in_share = 0.25, walk_out_share = 0.5;

// The interpolation angles that tables for the angles [first, last] of one polarization state
// need: 0 where there can be none (a flat plate, a plate thin in bending lengths, an end outside
// the Laue case), more than most_interpolation_angles where the angles' equations change too
// fast across them (near grazing: a narrower span needs fewer).
inline constexpr std::size_t most_interpolation_angles = 8;
std::size_t interpolation_angles(const Setting& setting, bool p_polarized, double first_dtheta_rad,
                                 double last_dtheta_rad, double tolerance);

// Tables for `points` angles in [first, last] of one polarization state (p_polarized: C = cos 2θ),
// or none where they would not pay or cannot hold the tolerance: a flat plate, a plate thin in
// bending lengths, or p changing too fast across the angles (near grazing). None also when
// `cancel` is set meanwhile. Filled on `threads` threads of `pool` (worker_pool.h), with the same
// tables for any number.
std::optional<DepthTables> depth_tables(const Setting& setting, bool p_polarized, double first_dtheta_rad,
                                        double last_dtheta_rad, std::size_t points, double tolerance,
                                        unsigned threads = 1, const std::atomic<bool>* cancel = nullptr,
                                        WorkerPool* pool = nullptr);

// The same for a family of points other than the angles of one setting: the equation of the
// point at each x in [first, last] (for an energy curve at one glancing angle, x is the Δθ of
// each energy from its own Bragg angle, and the wavelength and susceptibilities change along
// it), none where x is neither a Laue nor a Bragg case. The tables interpolate in x, so the
// equations must change smoothly with it over [first, last], in one of the two cases.
struct PointEquation {
  Coefficients c;
  LinearTerm line;
};
using EquationAt = std::function<std::optional<PointEquation>(double x)>;
// The angles of one setting and polarization state as such a family: what the overloads above
// use. It keeps a reference to the setting.
EquationAt angle_equations(const Setting& setting, bool p_polarized);
// How many interpolation angles a span's spread asks for: `plain`, the angles' rule, bounds
// the interpolation's error by (L δ)ⁿ/n! for a change L δ of the propagators across the span;
// `chebyshev` by the nodes' own bound, 2 (L δ/4)ⁿ/n!, one or two angles fewer (an energy
// curve's rule: across B1's energy curve p and y spread by 6.8e-3, across its angle curve by
// 1.5e-5, so it needs more angles). Either way each point checks its own interpolation
// (across()).
enum class NodeBound { plain, chebyshev };
std::size_t interpolation_angles(const EquationAt& equation_at, double thickness_m, double first, double last,
                                 double tolerance, NodeBound bound = NodeBound::plain);
std::optional<DepthTables> depth_tables(const EquationAt& equation_at, double thickness_m, double first, double last,
                                        std::size_t points, double tolerance, unsigned threads = 1,
                                        const std::atomic<bool>* cancel = nullptr, WorkerPool* pool = nullptr,
                                        NodeBound bound = NodeBound::plain);

// The stretch of an angle's depth that the tables carry it across.
struct TableWindow {
  std::size_t first_node = 0, last_node = 0;  // first_node < last_node
  double u_first_m = 0.0, u_last_m = 0.0;     // their depths below the entrance surface
  std::size_t laying = 0;                     // of the blocks of runs that hold it
};
std::optional<TableWindow> table_window(const DepthTables& tables, const AngleFrame& frame, double thickness_m);

// The amplitudes D at the depth of the window's first node carried to its last, without the
// mean absorption (as step()), interpolated to the angle dtheta_rad; `error` gets an estimate
// of the interpolation's error in the norm of R + T.
Amplitudes across(const DepthTables& tables, const AngleFrame& frame, double dtheta_rad, const TableWindow& window,
                  Amplitudes D, double& error);

}  // namespace takagi_taupin
