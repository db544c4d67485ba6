#pragma once
// The Δθ range a Takagi–Taupin curve needs: where the Bragg condition, shifted by
// the bending, is met somewhere in the depth, plus tails of a few Darwin widths.
#include <cstddef>
#include <vector>

#include "takagi_taupin/setting.h"

namespace takagi_taupin {

struct Range {
  double first_urad = 0.0;
  double last_urad = 0.0;
};

// Darwin widths added beyond the span on each side; the tails of the curve fall as
// (Darwin width / distance)², below 1 % of the peak this far out.
inline constexpr double tail_darwin_widths = 8.0;

// Full Darwin width of the setting (the s coupling for an unpolarized beam), µrad.
double darwin_width_urad(const Setting& setting);

// Δθ (µrad) where c0 + β + s(z) vanishes at depth z (the Bragg condition met locally).
double resonance_urad(const Setting& setting, double z);

// The span of resonance_urad over the depth, widened by tail_darwin_widths on each side.
// Throws std::invalid_argument for a setting that setting_error rejects.
Range automatic_range(const Setting& setting);

// automatic_range with each margin doubled until the curve over its outermost Darwin
// width is below tail_fraction of the peak of a coarse curve over the range: the tails
// of an absorbing plate, or of one bent so strongly that its plateau is low, reach
// further out. Points are solved to `tolerance` on `threads` (0: every core).
inline constexpr double tail_fraction = 0.005;
inline constexpr int probe_points = 65;
inline constexpr int max_widenings = 6;
Range tail_checked_range(const Setting& setting, double tolerance = 1e-7, unsigned threads = 1);

// `points` equally spaced angles from first_urad to last_urad (one point: the middle).
std::vector<double> range_grid(const Range& range, std::size_t points);

}  // namespace takagi_taupin
