/*
 * Places the energies of the table, in eV, so that each absorption jump found inside the range has
 * a grid point close on either side. absorption_edges takes an edge energy from xraylib, brackets
 * it, bisects on the photoabsorption cross-section and returns a checked pair of energies.
 * energy_grid gathers the pairs of all elements first, because their number decides how many
 * evenly spaced points remain, then merges and sorts the two sets. xraylib works in keV, hence the
 * factors of 1000.
 */
#include "energy_grid.h"

#include <xraylib.h>

#include <algorithm>
#include <cmath>

#include "number_format.h"

namespace crystal_tool {
namespace {

// A failed lookup becomes NaN, which makes every comparison false. The callers write their tests
// as !(a > b) so that NaN leads to rejection; turning one round to a <= b would let it through.
double photo(int z, double kev) {
  xrl_error* error = nullptr;
  const double cs = CS_Photo(z, kev, &error);
  if (error != nullptr) {
    xrl_error_free(error);
    return std::nan("");
  }
  return cs;
}

// xraylib's tabulated jump sits near, not at, its edge energy (Ge K: 11.10299
// against 11.1031 keV); the window takes in that offset.
constexpr double window = 3e-3;      // relative half-width around the edge energy
constexpr double resolution = 1e-7;  // keV: where the search for the jump stops
constexpr double margin = 1e-4;      // eV: each side of the pair, off the bracket
constexpr double jump = 1.05;        // a rise at least this large is an edge

}  // namespace

std::vector<EdgePair> absorption_edges(int z, double emin, double emax) {
  std::vector<EdgePair> pairs;
  for (int shell = K_SHELL; shell <= M5_SHELL; ++shell) {
    xrl_error* error = nullptr;
    const double edge = EdgeEnergy(z, shell, &error);
    if (error != nullptr) {
      xrl_error_free(error);
      continue;
    }
    if (!(edge * 1000.0 > emin && edge * 1000.0 < emax)) continue;
    // The bracket is cut off at the ends of the range, so the search never leaves the energies
    // asked for.
    double lo = std::max(edge * (1.0 - window), emin / 1000.0);
    double hi = std::min(edge * (1.0 + window), emax / 1000.0);
    const double below = photo(z, lo), above = photo(z, hi);
    // Drops shells whose cross-section does not rise by 5 percent across the window; there is no
    // jump to separate there.
    if (!(above > jump * below)) continue;
    const double middle = std::sqrt(below * above);
    // Bisection: hi stays where the cross-section is above middle, lo where it is not. For an edge
    // at 11.1031 keV the full window is about 0.067 keV wide, so about 20 halvings bring it under
    // 1e-7 keV.
    while (hi - lo > resolution) {
      const double mid = 0.5 * (lo + hi);
      (photo(z, mid) > middle ? hi : lo) = mid;
    }
    // The final bracket is at most 1e-4 eV wide, so with both margins the pair is about 3e-4 eV
    // apart at most.
    const EdgePair pair{lo * 1000.0 - margin, hi * 1000.0 + margin};
    if (!(pair.lower > emin && pair.upper < emax)) continue;
    // Confirms that the widened points still lie on opposite sides of the jump, since the pair is
    // useless for interpolation otherwise.
    if (!(photo(z, pair.lower / 1000.0) < middle && photo(z, pair.upper / 1000.0) > middle)) continue;
    pairs.push_back(pair);
  }
  std::sort(pairs.begin(), pairs.end(), [](const EdgePair& a, const EdgePair& b) { return a.lower < b.lower; });
  return pairs;
}

Result<std::vector<double>> energy_grid(const Request& r, const std::vector<int>& elements) {
  using R = Result<std::vector<double>>;
  std::vector<EdgePair> pairs;
  for (int z : elements)
    for (const EdgePair& p : absorption_edges(z, r.emin, r.emax)) {
      bool overlaps = false;
      // Overlapping pairs would interleave once sorted and put a point inside the other pair. The
      // first one found is kept, in the order of elements.
      for (const EdgePair& q : pairs) overlaps = overlaps || (p.lower <= q.upper && q.lower <= p.upper);
      if (!overlaps) pairs.push_back(p);
    }
  // Each pair uses two of the requested points: 1000 points with 3 edges leave 994 evenly spaced
  // ones.
  const int even = r.points - 2 * static_cast<int>(pairs.size());
  if (even < 2)
    return R::failure(std::to_string(r.points) +
                      " energies cannot hold both ends of the range and the two at each of the " +
                      std::to_string(pairs.size()) + " absorption edges inside it; give --points " +
                      std::to_string(2 + 2 * pairs.size()) + " or more");
  std::vector<double> energy(static_cast<std::size_t>(even));
  const double span = r.emax - r.emin;
  // even is at least 2 here, so the division below never meets zero.
  const double steps = even - 1;
  for (int i = 0; i + 1 < even; ++i) energy[static_cast<std::size_t>(i)] = r.emin + span * (i / steps);
  // Assigned rather than computed, so the last energy is exactly emax without rounding.
  energy.back() = r.emax;
  for (const EdgePair& p : pairs) {
    energy.push_back(p.lower);
    energy.push_back(p.upper);
  }
  std::sort(energy.begin(), energy.end());
  // Catches neighbours that round to the same double, and also an even point that coincides with a
  // point of a pair.
  for (std::size_t i = 1; i < energy.size(); ++i)
    if (!(energy[i] > energy[i - 1]))
      return R::failure("energy range " + number_text(r.emin) + " to " + number_text(r.emax) +
                        " eV is too narrow for " + std::to_string(r.points) + " distinct points");
  return {std::move(energy), {}};
}

}  // namespace crystal_tool
