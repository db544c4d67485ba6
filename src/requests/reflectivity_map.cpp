#include "requests/reflectivity_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "model/curve.h"

namespace model {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Lookups index the grids arithmetically, so they must be evenly spaced.
bool evenly_spaced(std::span<const double> x) {
  if (x.size() < 2 || !std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return false;
  const double step = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
  if (!(step > 0.0)) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (std::fabs(x[k] - (x.front() + static_cast<double>(k) * step)) > 1e-6 * step) return false;
  return true;
}

Error grid_error(const char* name) {
  return Error{std::string(name) + " must hold at least 2 finite values, ascending and evenly spaced",
               Error::Kind::setup};
}

bool cancelled(const ReflectivityMapOptions& o) { return cancelled(o.solve); }

using cplx = std::complex<double>;

// One energy's row, in the map's theory: the reflectivity, and of a Takagi–Taupin s or p
// setup the amplitudes.
struct MapRow {
  std::vector<double> values = {};
  std::vector<cplx> diffracted = {}, transmitted = {};
};

Result<MapRow> row_at(const Derived& d, std::span<const double> theta_urad, const ReflectivityMapOptions& options) {
  if (options.solve.theory == Theory::penning_polder) {
    std::vector<double> y(theta_urad.size()), total(theta_urad.size());
    for (std::size_t j = 0; j < y.size(); ++j) y[j] = y_from_theta_urad(d, theta_urad[j]);
    fill_curve(d, y, {.total = total});
    return MapRow{.values = std::move(total)};
  }
  // The points alone: a map has no use for the curve's counts and tails.
  const TakagiTaupinOptions tt = takagi_taupin_options(options);
  Result<takagi_taupin::Setting> s = takagi_taupin_setting(d, tt);
  if (!s) return s.error();
  TakagiTaupinCurve c = unsolved_takagi_taupin_curve(theta_urad);
  if (!solve_takagi_taupin_points(*s, c, 0, c.size(), tt)) return Error{"cancelled", Error::Kind::cancelled};
  if (s->polarization == takagi_taupin::Polarization::unpolarized) return MapRow{.values = std::move(c.diffracted)};
  return MapRow{.values = std::move(c.diffracted),
                .diffracted = std::move(c.diffracted_amplitude),
                .transmitted = std::move(c.transmitted_amplitude)};
}

// Where a ray lies in the map: the cell's low corner and the fractions across it.
struct Cell {
  enum { inside, outside_energies, outside_angles } where = inside;
  std::size_t i = 0, j = 0;
  double fu = 0.0, fv = 0.0;
};

Cell cell_of(const ReflectivityMap& m, double glancing_angle_rad, double energy_eV) {
  const std::size_t ne = m.energy_eV.size(), nt = m.theta_urad.size();
  const double e0 = m.energy_eV.front(), de = (m.energy_eV.back() - e0) / static_cast<double>(ne - 1);
  const double t0 = m.theta_urad.front(), dt = (m.theta_urad.back() - t0) / static_cast<double>(nt - 1);
  Cell c;
  const double u = (energy_eV - e0) / de;
  if (!(u >= 0.0 && u <= static_cast<double>(ne - 1))) {
    c.where = Cell::outside_energies;
    return c;
  }
  c.i = std::min(static_cast<std::size_t>(u), ne - 2);
  c.fu = u - static_cast<double>(c.i);
  const double bragg = m.bragg_angle_rad[c.i] + c.fu * (m.bragg_angle_rad[c.i + 1] - m.bragg_angle_rad[c.i]);
  const double v = ((glancing_angle_rad - bragg) * 1e6 - t0) / dt;
  if (std::isnan(v)) {
    c.where = Cell::outside_energies;  // NaN as there
    return c;
  }
  if (!(v >= 0.0 && v <= static_cast<double>(nt - 1))) {
    c.where = Cell::outside_angles;
    return c;
  }
  c.j = std::min(static_cast<std::size_t>(v), nt - 2);
  c.fv = v - static_cast<double>(c.j);
  return c;
}

template <class T>
T bilinear(const std::vector<T>& table, std::size_t nt, const Cell& c) {
  const T* low = &table[c.i * nt + c.j];
  const T* high = low + nt;
  return (1.0 - c.fu) * ((1.0 - c.fv) * low[0] + c.fv * low[1]) + c.fu * ((1.0 - c.fv) * high[0] + c.fv * high[1]);
}

// A phase difference brought into [−π, π).
double wrapped(double d) {
  constexpr double pi = std::numbers::pi;
  return d - 2.0 * pi * std::floor((d + pi) / (2.0 * pi));
}

cplx amplitude_in(const ReflectivityMap& m, const std::vector<double>& modulus, const std::vector<double>& phase,
                  const Cell& c) {
  const std::size_t nt = m.theta_urad.size(), at = c.i * nt + c.j;
  const double p0 = phase[at];
  const double d01 = wrapped(phase[at + 1] - p0), d10 = wrapped(phase[at + nt] - p0),
               d11 = wrapped(phase[at + nt + 1] - p0);
  const double p = p0 + (1.0 - c.fu) * c.fv * d01 + c.fu * ((1.0 - c.fv) * d10 + c.fv * d11);
  return std::polar(bilinear(modulus, nt, c), p);
}

double largest_second_difference(const ReflectivityMap& m, bool along_theta) {
  const std::size_t ne = m.energy_eV.size(), nt = m.theta_urad.size();
  double largest = 0.0;
  for (std::size_t i = 0; i < ne; ++i)
    for (std::size_t j = 0; j < nt; ++j) {
      const bool inside = along_theta ? (j > 0 && j + 1 < nt) : (i > 0 && i + 1 < ne);
      if (!inside) continue;
      const double a = along_theta ? m.at(i, j - 1) : m.at(i - 1, j);
      const double b = along_theta ? m.at(i, j + 1) : m.at(i + 1, j);
      const double second = std::fabs(a - 2.0 * m.at(i, j) + b);
      if (std::isfinite(second)) largest = std::max(largest, second);
    }
  return largest;
}

// The value the table gives halfway between energies i and i + 1, at a
// deviation that lies on the angle grid or halfway between two of its points.
double halfway(const ReflectivityMap& m, std::size_t i, std::size_t half_step) {
  const std::size_t nt = m.theta_urad.size(), j = half_step / 2;
  auto on_row = [&](std::size_t row) {
    const double* r = &m.reflectivity[row * nt + j];
    return half_step % 2 == 0 ? r[0] : (r[0] + r[1]) / 2.0;
  };
  return (on_row(i) + on_row(i + 1)) / 2.0;
}

struct Measured {
  double reflectivity = 0.0, amplitude = 0.0;  // the amplitude's: of Dh, 0 without amplitudes
};

// The error where bilinear interpolation is at its worst, measured: curves
// solved at the middle energy of a few energy steps, at every angle of the grid
// and every one halfway between, against the table. It catches what second
// differences cannot, such as fringes finer than the angle step.

Result<Measured> measured_error(const Crystal& crystal, const Setup& setup, ReflectivityMap& m,
                                const ReflectivityMapOptions& options) {
  const std::size_t ne = m.energy_eV.size(), nt = m.theta_urad.size();
  std::vector<double> fine(2 * nt - 1);
  for (std::size_t k = 0; k < fine.size(); ++k)
    fine[k] = k % 2 == 0 ? m.theta_urad[k / 2] : (m.theta_urad[k / 2] + m.theta_urad[k / 2 + 1]) / 2.0;
  Measured worst;
  for (std::size_t i : {std::size_t{0}, (ne - 2) / 2, ne - 2}) {
    Setup at = setup;
    at.photon_energy_eV = (m.energy_eV[i] + m.energy_eV[i + 1]) / 2.0;
    Result<Derived> d = derive(crystal, at, options.solve.attenuation);
    if (!d) return d.error();
    Result<MapRow> row = row_at(*d, fine, options);
    if (!row) return row.error();
    for (std::size_t k = 0; k < fine.size(); ++k) {
      const double error = std::fabs(row->values[k] - halfway(m, i, k));
      if (std::isfinite(error)) worst.reflectivity = std::max(worst.reflectivity, error);
      if (row->diffracted.empty()) continue;
      // The table's Dh there.
      const Cell c{.i = i,
                   .j = std::min(k / 2, nt - 2),
                   .fu = 0.5,
                   .fv = k / 2 == nt - 1 ? 1.0 : static_cast<double>(k % 2) / 2.0};
      const double amplitude_error =
          std::abs(amplitude_in(m, m.diffracted_modulus, m.diffracted_phase_rad, c) - row->diffracted[k]);
      if (std::isfinite(amplitude_error)) worst.amplitude = std::max(worst.amplitude, amplitude_error);
    }
  }
  return worst;
}

void warn_where_cut(ReflectivityMap& m) {
  const std::size_t nt = m.theta_urad.size();
  double peak = 0.0;
  for (double v : m.reflectivity)
    if (std::isfinite(v)) peak = std::max(peak, v);
  for (std::size_t i = 0; i < m.energy_eV.size(); ++i) {
    const double end = std::max(m.at(i, 0), m.at(i, nt - 1));
    if (end > 0.01 * peak) {
      m.warnings.push_back("at " + std::to_string(m.energy_eV[i]) + " eV the curve is still at " +
                           std::to_string(end / peak) +
                           " of the map's peak at an end of its angle range: rays beyond it count as 0");
      return;  // the first such energy says enough
    }
  }
}

}  // namespace

Result<ReflectivityMap> reflectivity_map(const Crystal& crystal, const Setup& setup, std::span<const double> theta_urad,
                                         std::span<const double> energy_eV, const ReflectivityMapOptions& options) {
  if (options.solve.theory == Theory::both) throw std::invalid_argument("a reflectivity map holds one theory");
  if (const std::string why = options_error(options.solve, false); !why.empty())  // its grids are given
    throw std::invalid_argument(why);
  if (options.solve.theory == Theory::penning_polder && options.plate)
    if (const std::string why = penning_polder_plate_error(*options.plate); !why.empty())
      throw std::invalid_argument(why);  // the theory would ignore it
  if (!evenly_spaced(theta_urad)) return grid_error("theta_urad");
  if (!evenly_spaced(energy_eV)) return grid_error("energy_eV");
  ReflectivityMap m;
  m.theory = options.solve.theory;
  m.theta_urad.assign(theta_urad.begin(), theta_urad.end());
  m.energy_eV.assign(energy_eV.begin(), energy_eV.end());
  m.reflectivity.reserve(theta_urad.size() * energy_eV.size());
  std::size_t unconverged = 0;
  for (double e : energy_eV) {
    if (cancelled(options)) return Error{"cancelled", Error::Kind::cancelled};
    Setup at = setup;
    at.photon_energy_eV = e;
    Result<Derived> d = derive(crystal, at, options.solve.attenuation);
    if (!d) return d.error();
    Result<MapRow> row = row_at(*d, theta_urad, options);
    if (!row) return row.error();
    const std::vector<double>& values = row->values;
    unconverged +=
        static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
    m.bragg_angle_rad.push_back(d->geometry.TETAB);
    m.reflectivity.insert(m.reflectivity.end(), values.begin(), values.end());
    for (const cplx& a : row->diffracted) {
      m.diffracted_modulus.push_back(std::abs(a));
      m.diffracted_phase_rad.push_back(std::arg(a));
    }
    for (const cplx& a : row->transmitted) {
      m.transmitted_modulus.push_back(std::abs(a));
      m.transmitted_phase_rad.push_back(std::arg(a));
    }
  }
  Result<Measured> measured = measured_error(crystal, setup, m, options);
  if (!measured) return measured.error();
  m.interpolation_error = std::max(measured->reflectivity,
                                   (largest_second_difference(m, true) + largest_second_difference(m, false)) / 8.0);
  m.amplitude_interpolation_error = measured->amplitude;
  warn_where_cut(m);
  if (unconverged > 0)
    m.warnings.push_back(std::to_string(unconverged) + " of " + std::to_string(m.reflectivity.size()) +
                         " points did not converge to the tolerance and are NaN");
  return m;
}

void look_up(const ReflectivityMap& m, std::span<const double> glancing_angle_rad, std::span<const double> energy_eV,
             std::span<double> out) {
  if (glancing_angle_rad.size() != energy_eV.size() || out.size() != energy_eV.size())
    throw std::invalid_argument("a glancing angle and an energy for every ray, and room for every result");
  const std::size_t ne = m.energy_eV.size(), nt = m.theta_urad.size();
  const double e0 = m.energy_eV.front(), de = (m.energy_eV.back() - e0) / static_cast<double>(ne - 1);
  const double t0 = m.theta_urad.front(), dt = (m.theta_urad.back() - t0) / static_cast<double>(nt - 1);
  const double last_e = static_cast<double>(ne - 1), last_t = static_cast<double>(nt - 1);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double u = (energy_eV[k] - e0) / de;
    if (!(u >= 0.0 && u <= last_e)) {
      out[k] = nan;
      continue;
    }
    const std::size_t i = std::min(static_cast<std::size_t>(u), ne - 2);
    const double fu = u - static_cast<double>(i);
    const double bragg = m.bragg_angle_rad[i] + fu * (m.bragg_angle_rad[i + 1] - m.bragg_angle_rad[i]);
    const double v = ((glancing_angle_rad[k] - bragg) * 1e6 - t0) / dt;
    if (std::isnan(v)) {
      out[k] = nan;
      continue;
    }
    if (!(v >= 0.0 && v <= last_t)) {
      out[k] = 0.0;
      continue;
    }
    const std::size_t j = std::min(static_cast<std::size_t>(v), nt - 2);
    const double fv = v - static_cast<double>(j);
    const double* low = &m.reflectivity[i * nt + j];
    const double* high = low + nt;
    out[k] = (1.0 - fu) * ((1.0 - fv) * low[0] + fv * low[1]) + fu * ((1.0 - fv) * high[0] + fv * high[1]);
  }
}

void look_up_amplitudes(const ReflectivityMap& m, std::span<const double> glancing_angle_rad,
                        std::span<const double> energy_eV, std::span<cplx> diffracted, std::span<cplx> transmitted) {
  if (m.diffracted_modulus.empty())
    throw std::invalid_argument(
        "this map has no amplitudes: they are of a Takagi-Taupin map of the s or p polarization");
  if (glancing_angle_rad.size() != energy_eV.size() || diffracted.size() != energy_eV.size() ||
      transmitted.size() != energy_eV.size())
    throw std::invalid_argument("a glancing angle and an energy for every ray, and room for every result");
  for (std::size_t k = 0; k < energy_eV.size(); ++k) {
    const Cell c = cell_of(m, glancing_angle_rad[k], energy_eV[k]);
    if (c.where != Cell::inside) {
      const cplx none = c.where == Cell::outside_angles ? cplx(0.0) : cplx(nan, nan);
      diffracted[k] = transmitted[k] = none;
      continue;
    }
    diffracted[k] = amplitude_in(m, m.diffracted_modulus, m.diffracted_phase_rad, c);
    transmitted[k] = amplitude_in(m, m.transmitted_modulus, m.transmitted_phase_rad, c);
  }
}

}  // namespace model
