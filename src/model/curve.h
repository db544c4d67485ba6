#pragma once
// The Penning-Polder reflectivity curve of one setup at any list of Y values,
// its axes, and a Y range that holds the whole curve.
//
// The four intensity components follow the model's two wavefield branches
// (named after the sign in front of the square root that defines them) from
// the entrance to the exit surface; the fraction of new wavefields FRACT splits
// each branch's intensity into the share kept on the branch (1 - FRACT) and the
// share passed to new wavefields (FRACT):
//   reflectivity  minus branch, kept share: the diffracted beam of an unbent
//                 crystal, and the program's "Reflectivity" column;
//   c2            minus branch, new-wavefield share, weighted by the branch's
//                 entrance weight;
//   c4            plus branch, kept share, weighted by its entrance weight;
//   c3            plus branch, new-wavefield share.
// Their sum, total = reflectivity + c2 + c3 + c4, is the whole diffracted
// intensity that the bent crystal gives at that point.
//
// Axes: Y is the model's deviation parameter. The incident angular deviation
// is theta_inc_mrad = -1000 (DTHETA0 + Y YSCALE), so a larger Y is a smaller
// angle; theta_urad = 1000 theta_inc_mrad. At a fixed glancing angle
// theta0 = TETAB, a photon of energy E + dE meets the crystal at
// theta0 - TETAB(E + dE) = +(dE / E) tan(TETAB) from its own Bragg angle, so
// the same point of the curve lies at dE = +E dtheta / tan(TETAB): a positive
// angular deviation is a higher energy.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "model/defaults.h"
#include "model/derived.h"
#include "model/penning_polder_names.h"

namespace model {

// The columns of a curve: the program's eight, then two of the library's.
enum class Column : unsigned char {
  theta_inc_mrad,
  theta_ref_mrad,
  theta_inc_deg,
  y,
  c4,
  c3,
  c2,
  reflectivity,
  theta_urad,
  total
};

// The program's row at Y (Row and its column order in penning_polder.h): the
// same doubles as its curve file holds.
Row curve_row(const Derived& d, double y);
// reflectivity + c2 + c3 + c4, in this order.
double total_of(const Row& row);

struct PenningPolderCurve {
  std::vector<double> theta_inc_mrad, theta_ref_mrad, theta_inc_deg, y, c4, c3, c2, reflectivity;
  std::vector<double> theta_urad;  // theta_inc_mrad x 1000
  std::vector<double> total;       // reflectivity + c2 + c3 + c4
  std::size_t size() const noexcept { return y.size(); }
  const std::vector<double>& column(Column c) const;
};

// No cap on the number of points.
PenningPolderCurve curve_at(const Derived& d, std::span<const double> y);

// The same into storage the caller owns, without allocating: every span that
// is not empty must be as long as `y`; empty ones are skipped.
struct CurveSpans {
  std::span<double> theta_inc_mrad = {}, theta_ref_mrad = {}, theta_inc_deg = {}, c4 = {}, c3 = {}, c2 = {},
                    reflectivity = {}, theta_urad = {}, total = {};
};
void fill_curve(const Derived& d, std::span<const double> y, const CurveSpans& out);

// Axes, both ways. theta_urad_from_y is the curve's theta_urad.
double theta_urad_from_y(const Derived& d, double y);
double y_from_theta_urad(const Derived& d, double theta_urad);
// dE = +E dtheta / tan(TETAB), eV, for an angular deviation in µrad at a fixed angle.
double energy_deviation_eV(const Derived& d, double theta_urad);

// `points` evenly spaced Y values (ascending; at least 2, else invalid_argument) over the plateau
// between 0 and BETA x thickness and margins on both sides wide enough that
// the total falls below 1 % of its peak at both ends.
std::vector<double> automatic_y_range(const Derived& d, int points = static_cast<int>(defaults::points));
// The ends of that range.
struct YRange {
  double first = 0.0;
  double last = 0.0;
};
YRange automatic_y_limits(const Derived& d);
// `points` evenly spaced values from first to last, both included.
void fill_y_grid(const YRange& range, std::span<double> y);
// Points first .. first + y.size() - 1 of that grid of `points` values, for a caller
// that forms it piece by piece.
void fill_y_grid(const YRange& range, std::size_t points, std::size_t first, std::span<double> y);

}  // namespace model
