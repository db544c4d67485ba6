#pragma once
// The Δθ range a Takagi–Taupin curve needs: where the Bragg condition, shifted by
// the bending, is met somewhere in the depth, plus tails of a few Darwin widths,
// all inside the Laue window (laue_window.h).
#include <atomic>
#include <cstddef>
#include <vector>

#include "takagi_taupin/setting.h"
#include "takagi_taupin/worker_pool.h"

namespace takagi_taupin {

struct Range {
  double first_urad = 0.0;
  double last_urad = 0.0;
  // The end was held at the Laue window's edge (a hair inside it): the resonance, or
  // its tail, runs on beyond the angles where the setting is a Laue case.
  bool first_at_window_edge = false;
  bool last_at_window_edge = false;
};

// What the functions below throw for a setting whose Laue window is empty.
inline constexpr const char* empty_window_error =
    "no glancing angle makes this a Laue case: both beams would meet a surface below its critical angle";

// Darwin widths added beyond the span on each side; the tails of the curve fall as
// (Darwin width / distance)², below 1 % of the peak this far out.
inline constexpr double tail_darwin_widths = 8.0;

// Full Darwin width of the setting (the s coupling for an unpolarized beam), µrad.
double darwin_width_urad(const Setting& setting);

// Spacing of the thickness fringes in the tails, µrad: the angle over which the phase
// β t of the plate moves by 2π.
double fringe_urad(const Setting& setting);

// Δθ (µrad) where c0 + β + s(z) vanishes at depth z (the Bragg condition met locally):
// of its roots inside the Laue window the one nearest the Bragg angle; with none, the
// window's edge towards which it lies.
double resonance_urad(const Setting& setting, double z);

// The angles at which the Bragg condition is met at some depth, widened by
// tail_darwin_widths on each side and held inside the Laue window. Throws
// std::invalid_argument for a setting that setting_error rejects or whose window is empty.
Range automatic_range(const Setting& setting);

// automatic_range with each margin doubled until the curve over its outermost Darwin
// width is below tail_fraction of the peak of a coarse curve over the range: the tails
// of an absorbing plate, or of one bent so strongly that its plateau is low, reach
// further out. A margin doubles as well while what a tail falling as 1/distance²
// holds beyond the end is above tail_share of that curve's integral (the slow tails
// of flat and weakly bent thin plates), as long as `points` over the range still
// resolve a quarter of the thickness fringe and of the Darwin width. A margin stops
// at the Laue window's edge. Points are solved to `tolerance` on `threads` (0: every core) of
// `pool` (worker_pool.h); a `cancel` flag set meanwhile stops the probes, and the range is then not to be used.
inline constexpr double tail_fraction = 0.005;
inline constexpr double tail_share = 0.002;  // each side
inline constexpr int probe_points = 65;
// The probes are solved to probe_share of the lowest level they are weighed against (to the
// curve's own tolerance where that is looser); the coarse curve, which gives those levels, is
// tried first at coarse_probe_tolerance.
inline constexpr double probe_share = 0.01;
inline constexpr double coarse_probe_tolerance = 1e-5;
inline constexpr int max_widenings = 6;
// The points of a curve over its range when the caller names none.
inline constexpr std::size_t default_range_points = 2001;
Range tail_checked_range(const Setting& setting, double tolerance = default_tolerance, unsigned threads = 1,
                         std::size_t points = default_range_points, const std::atomic<bool>* cancel = nullptr,
                         WorkerPool* pool = nullptr);

// Angles over which the Bragg condition is met at some depth, µrad.
struct AngleRun {
  double first_urad = 0.0, last_urad = 0.0;
};

// The diffracted fraction's integral beyond a curve's lowest and its highest angle, µrad,
// and the runs beyond them where the Bragg condition is met again, which no tail holds:
// near a grazing edge of the window the long path along the surface meets it anew.
struct TailIntegrals {
  double below_urad = 0.0;
  double above_urad = 0.0;
  std::vector<AngleRun> met_again;
};

// Far from the resonance the diffracted amplitude is what the two surfaces leave, each
// falling as 1/(Δθ − the angle at which that surface meets the Bragg condition), and the
// curve, averaged over its thickness fringes, falls as 1/Δθ². Its mean is taken at the
// end and as far again beyond it (four points a quarter fringe apart at each); the law
// K/(Δθ − c)² through the two, integrated from the end to the window's edge, is that
// side's tail. An end that is not in the tails (nearer the resonance than
// tail_law_darwin_widths Darwin widths, or at the window's edge), or whose two means
// do not fall away from it, gets 0. Points are solved to `tolerance` on `threads` of `pool`; a
// `cancel` flag set meanwhile gives 0 on both sides.
inline constexpr double tail_law_darwin_widths = 4.0;
TailIntegrals tail_integrals(const Setting& setting, double first_urad, double last_urad,
                             double tolerance = default_tolerance, unsigned threads = 1,
                             const std::atomic<bool>* cancel = nullptr, WorkerPool* pool = nullptr);

// The largest step, µrad, that resolves the curve: a quarter of the thickness fringe and
// of the Darwin width while the curve rings, that is while the bending sweeps the Bragg
// condition across fewer than ringing_darwin_widths Darwin widths; infinite beyond, where
// the bending washes the fringes out and those left in its tails average out over any grid.
inline constexpr double ringing_darwin_widths = 2.0;
double resolving_step_urad(const Setting& setting);

// `points` equally spaced angles from first_urad to last_urad (one point: the middle).
std::vector<double> range_grid(const Range& range, std::size_t points);

}  // namespace takagi_taupin
