#pragma once
// The energies of the table: evenly spaced, plus a pair at each absorption
// edge inside the range, so that the linear interpolation between grid points
// never blends the two sides of an edge.
#include <vector>

#include "options.h"
#include "result.h"

namespace crystal_tool {

// Energies in eV, ascending, request.points of them in all. elements: the
// atomic numbers whose K, L and M edges are looked for.
Result<std::vector<double>> energy_grid(const Request& request, const std::vector<int>& elements);

// Both sides of the photoabsorption jump of one edge, eV: lower below it,
// upper above it, a fraction of a meV apart.
struct EdgePair {
  double lower = 0.0, upper = 0.0;
};

// The jumps of the photoabsorption cross-section of element z strictly
// between emin and emax (eV), in ascending order.
std::vector<EdgePair> absorption_edges(int z, double emin, double emax);

}  // namespace crystal_tool
