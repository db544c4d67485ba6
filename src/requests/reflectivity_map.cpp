#include "requests/reflectivity_map.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <thread>

#include "model/curve.h"
#include "takagi_taupin/automatic_range.h"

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

// θB a fraction fu across energy step i: the cubic through the step's ends with Bragg's
// law's slopes there. Linear, it was off by h²·tan θB/(4E²) at the middle of a step of
// h eV, 0.03 µrad for 50 eV at 33 keV: enough, on fringes 0.1 µrad apart, to move a
// ray's value by several percent.
inline double bragg_between(const ReflectivityMap& m, std::size_t i, double fu) {
  const std::array<double, 4>& q = m.bragg_cubic[i];
  return q[0] + fu * (q[1] + (1.0 - fu) * ((1.0 - fu) * q[2] - fu * q[3]));
}

// The cubic of each energy step: θB at its lower energy, the rise across it, and how far
// Bragg's law's slope times the step exceeds the rise at either end.
std::vector<std::array<double, 4>> bragg_cubic(const std::vector<double>& energy_eV, const std::vector<double>& bragg) {
  const double step = (energy_eV.back() - energy_eV.front()) / static_cast<double>(energy_eV.size() - 1);
  auto slope = [&](std::size_t i) { return -std::tan(bragg[i]) / energy_eV[i] * step; };  // dθB/dE = −tan θB / E
  std::vector<std::array<double, 4>> q(energy_eV.size() - 1);
  for (std::size_t i = 0; i + 1 < energy_eV.size(); ++i) {
    const double rise = bragg[i + 1] - bragg[i];
    q[i] = {bragg[i], rise, slope(i) - rise, slope(i + 1) - rise};
  }
  return q;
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
  const double bragg = bragg_between(m, c.i, c.fu);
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

// One quantity's errors measured between grid points. A ray's error splits exactly into the
// error of interpolating across angles at its own energy and the interpolation, across
// angles, of the errors of interpolating across energies at the grid's angles; so their sum
// bounds it wherever the probes find the largest of each.
struct Errors {
  double angle = 0.0;     // across angles, on rows of probed energies against their own nodes
  double energy = 0.0;    // across energies, at the grid's angles
  double anywhere = 0.0;  // against the table's value, at every probe
  void add(double& to, double error) {
    if (std::isfinite(error)) to = std::max(to, error);
  }
  double bound() const { return std::max(angle + energy, anywhere); }
};

struct Measured {
  Errors reflectivity, amplitude;  // the amplitude's: of Dh, 0 without amplitudes
};

// How finely the probes split the grid's steps: an eighth of the thickness fringe across
// angles, and across energies an eighth of the step that moves a fringe at the range's far
// end by one (the curve's angles scale about as 1/E), so that a grid too coarse for the
// fringes cannot alias them away from the probes.
struct Parts {
  std::size_t angle = 2, energy = 2;
};

Parts probe_parts(const ReflectivityMap& m, const Derived& d, const ReflectivityMapOptions& options) {
  constexpr std::size_t fewest = 2, most = 16;
  auto parts = [&](double step, double resolved) {
    if (resolved == HUGE_VAL) return fewest;  // nothing to resolve along this axis
    if (!(resolved > 0.0) || !std::isfinite(resolved)) return most;
    return std::clamp(static_cast<std::size_t>(std::ceil(8.0 * step / resolved)), fewest, most);
  };
  if (options.solve.theory == Theory::penning_polder) return {4, fewest};  // no fringes: a margin over halfway
  Result<takagi_taupin::Setting> s = takagi_taupin_setting(d, takagi_taupin_options(options));
  if (!s) return {most, most};
  const double fringe = takagi_taupin::fringe_urad(*s);
  const double far = std::max(std::fabs(m.theta_urad.front()), std::fabs(m.theta_urad.back()));
  const double energy = d.setup.photon_energy_eV;
  const std::size_t across_energy =
      parts(m.energy_eV[1] - m.energy_eV[0], far > 0.0 ? energy * fringe / far : HUGE_VAL);
  return {parts(m.theta_urad[1] - m.theta_urad[0], fringe), across_energy + across_energy % 2};  // one halfway
}

// Between a and b, a fraction f of the way, as the map interpolates amplitudes: the
// modulus linearly, the phase from a's across the wrapped difference.
cplx between(cplx a, cplx b, double f) {
  return std::polar((1.0 - f) * std::abs(a) + f * std::abs(b), std::arg(a) + f * wrapped(std::arg(b) - std::arg(a)));
}

// The errors of interpolation, measured: curves solved on the first, middle and last
// energy steps at energies that split each into Parts::energy, against the table. The
// rows at the step's lower energy and halfway across are solved at angles that split
// every angle step into Parts::angle, the others at the grid's angles alone.
Result<Measured> measured_error(const Crystal& crystal, const Setup& setup, ReflectivityMap& m,
                                const ReflectivityMapOptions& options) {
  const std::size_t ne = m.energy_eV.size(), nt = m.theta_urad.size();
  std::vector<std::size_t> steps{0, (ne - 2) / 2, ne - 2};
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  Measured worst;
  std::optional<Parts> parts;
  std::vector<double> fine;
  for (std::size_t i : steps)
    for (std::size_t p = 0;; ++p) {
      if (parts && p >= parts->energy) break;
      const double fu = parts ? static_cast<double>(p) / static_cast<double>(parts->energy) : 0.0;
      Setup at = setup;
      at.photon_energy_eV = m.energy_eV[i] + fu * (m.energy_eV[i + 1] - m.energy_eV[i]);
      Result<Derived> d = derive(crystal, at, options.solve);
      if (!d) return d.error();
      if (!parts) {
        parts = probe_parts(m, *d, options);
        const double first = m.theta_urad.front(), step = (m.theta_urad.back() - first) / static_cast<double>(nt - 1);
        fine.resize((nt - 1) * parts->angle + 1);
        for (std::size_t k = 0; k < fine.size(); ++k)
          fine[k] = first + static_cast<double>(k) * step / static_cast<double>(parts->angle);
      }
      const bool full = p == 0 || 2 * p == parts->energy;  // the lower energy, or halfway
      const std::size_t per = full ? parts->angle : 1;
      Result<MapRow> row =
          row_at(*d, full ? std::span<const double>(fine) : std::span<const double>(m.theta_urad), options);
      if (!row) return row.error();
      for (std::size_t k = 0; k < row->values.size(); ++k) {
        const std::size_t j = std::min(k / per, nt - 2), node = j * per;
        const double fv = static_cast<double>(k - node) / static_cast<double>(per);
        const Cell c{.i = i, .j = j, .fu = fu, .fv = fv};
        const bool on_grid_angle = k % per == 0;
        auto note = [&](Errors& e, double against_table, double against_own_nodes) {
          e.add(e.anywhere, against_table);
          e.add(e.angle, against_own_nodes);
          if (on_grid_angle) e.add(e.energy, against_table);
        };
        const std::vector<double>& v = row->values;
        note(worst.reflectivity, std::fabs(v[k] - bilinear(m.reflectivity, nt, c)),
             std::fabs(v[k] - ((1.0 - fv) * v[node] + fv * v[node + per])));
        if (row->diffracted.empty()) continue;
        const std::vector<cplx>& a = row->diffracted;
        note(worst.amplitude, std::abs(a[k] - amplitude_in(m, m.diffracted_modulus, m.diffracted_phase_rad, c)),
             std::abs(a[k] - between(a[node], a[node + per], fv)));
      }
    }
  return worst;
}

// A ray's geometry is that of its angle, which the rows' own Bragg angles no longer share.
Error geometry_change(const ReflectivityMap& m, double energy_eV) {
  const std::string was(takagi_taupin::geometry_name(m.geometry));
  return Error{"a reflectivity map holds one geometry: the setup is a " + was + " case at " +
                   std::to_string(m.energy_eV.front()) + " eV and not at " + std::to_string(energy_eV) + " eV",
               Error::Kind::setup};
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

// A map and the parts of its stated error along each axis, which say where a map chosen to
// a tolerance needs more points.
struct Stated {
  ReflectivityMap map;
  double angle = 0.0, energy = 0.0;  // the larger of the reflectivity's and Dh's
};

// The map on the grids given, which the caller has checked.
Result<Stated> map_on_grids(const Crystal& crystal, const Setup& setup, std::span<const double> theta_urad,
                            std::span<const double> energy_eV, const ReflectivityMapOptions& o) {
  ReflectivityMap m;
  m.theory = o.solve.theory;
  m.theta_urad.assign(theta_urad.begin(), theta_urad.end());
  m.energy_eV.assign(energy_eV.begin(), energy_eV.end());
  const std::size_t ne = energy_eV.size();
  std::vector<std::optional<Result<MapRow>>> rows(ne);
  m.bragg_angle_rad.resize(ne);
  std::vector<takagi_taupin::Geometry> geometry(ne);
  // The lowest row refused: its error is the map's, so the rows above it are not solved.
  std::atomic<std::size_t> first_error{ne};
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < first_error.load();) {
      Setup at = setup;
      at.photon_energy_eV = energy_eV[i];
      Result<Derived> d = cancelled(o) ? Error{"cancelled", Error::Kind::cancelled} : derive(crystal, at, o.solve);
      rows[i].emplace(d ? row_at(*d, theta_urad, o) : Result<MapRow>(d.error()));
      if (d) m.bragg_angle_rad[i] = d->geometry.TETAB, geometry[i] = d->case_geometry;
      if (!*rows[i])
        for (std::size_t low = first_error.load(); i < low && !first_error.compare_exchange_weak(low, i);) {
        }
    }
  };
  const unsigned threads = o.solve.threads != 0 ? o.solve.threads : std::max(1u, std::thread::hardware_concurrency());
  takagi_taupin::parallel(o.solve.pool, static_cast<unsigned>(std::min<std::size_t>(threads, ne)), work);
  if (first_error.load() < ne) return rows[first_error.load()]->error();
  m.geometry = geometry.front();
  for (std::size_t i = 1; i < ne; ++i)
    if (geometry[i] != m.geometry) return geometry_change(m, energy_eV[i]);
  m.reflectivity.reserve(theta_urad.size() * ne);
  std::size_t unconverged = 0;
  for (std::size_t i = 0; i < ne; ++i) {
    std::optional<Result<MapRow>>& row = rows[i];
    const std::vector<double>& values = (*row)->values;
    unconverged +=
        static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }));
    m.reflectivity.insert(m.reflectivity.end(), values.begin(), values.end());
    for (const cplx& a : (*row)->diffracted) {
      m.diffracted_modulus.push_back(std::abs(a));
      m.diffracted_phase_rad.push_back(std::arg(a));
    }
    for (const cplx& a : (*row)->transmitted) {
      m.transmitted_modulus.push_back(std::abs(a));
      m.transmitted_phase_rad.push_back(std::arg(a));
    }
    row.reset();  // its memory back as the table grows
  }
  m.bragg_cubic = bragg_cubic(m.energy_eV, m.bragg_angle_rad);
  Result<Measured> measured = measured_error(crystal, setup, m, o);
  if (!measured) return measured.error();
  const double curved_angle = largest_second_difference(m, true) / 8.0,
               curved_energy = largest_second_difference(m, false) / 8.0;
  const Errors &r = measured->reflectivity, &a = measured->amplitude;
  m.interpolation_error = std::max(error_margin * r.bound(), curved_angle + curved_energy);
  m.amplitude_interpolation_error = error_margin * a.bound();
  warn_where_cut(m);
  if (unconverged > 0)
    m.warnings.push_back(std::to_string(unconverged) + " of " + std::to_string(m.reflectivity.size()) +
                         " points did not converge to the tolerance and are NaN");
  const double angle = std::max(error_margin * std::max(r.angle, a.angle), curved_angle);
  const double energy = std::max(error_margin * std::max(r.energy, a.energy), curved_energy);
  return Stated{.map = std::move(m), .angle = angle, .energy = energy};
}

std::vector<double> evenly(double first, double last, std::size_t n) {
  std::vector<double> g(n);
  for (std::size_t k = 0; k < n; ++k)
    g[k] = first + (last - first) * static_cast<double>(k) / static_cast<double>(n - 1);
  g.back() = last;
  return g;
}

// Maps on finer and finer grids over the same ranges until both stated errors are within the
// tolerance. Bilinear interpolation's error falls as the square of the step, so each axis
// whose part is over a share of the tolerance is refined by the root of how far over it is
// (at least 1.25×, at most 8× a round, for errors that do not fall so while the grid aliases
// the fringes).
Result<ReflectivityMap> map_to_tolerance(const Crystal& crystal, const Setup& setup, std::span<const double> theta_urad,
                                         std::span<const double> energy_eV, const ReflectivityMapOptions& options) {
  const double tolerance = *options.interpolation_tolerance;
  std::size_t nt = std::max(theta_urad.size(), min_start_angles), ne = std::max(energy_eV.size(), min_start_energies);
  bool at_most = false;
  for (;;) {
    if (nt * ne > max_map_points)  // the grids given
      return Error{"an interpolation tolerance starts from the grids given, " + std::to_string(nt) + " x " +
                       std::to_string(ne) + " points here, more than " + std::to_string(max_map_points),
                   Error::Kind::setup};
    const std::vector<double> theta = evenly(theta_urad.front(), theta_urad.back(), nt),
                              energy = evenly(energy_eV.front(), energy_eV.back(), ne);
    Result<Stated> s = map_on_grids(crystal, setup, theta, energy, options);
    if (!s) return s.error();
    if (s->map.interpolation_error <= tolerance && s->map.amplitude_interpolation_error <= tolerance)
      return std::move(s->map);
    // Each axis may take what the other leaves, down to half the tolerance, less a tenth
    // for the next grid's measure falling off the square law.
    auto factor = [&](double part, double other) {
      const double share = std::max(0.5 * tolerance, 0.9 * tolerance - std::min(other, 0.4 * tolerance));
      return part <= share ? 1.0 : std::clamp(std::sqrt(part / share), 1.25, 8.0);
    };
    double ft = factor(s->angle, s->energy), fe = factor(s->energy, s->angle);
    if (ft == 1.0 && fe == 1.0) ft = fe = 1.25;  // over the tolerance only together
    auto refined = [](std::size_t n, double f) {
      return f == 1.0 ? n : static_cast<std::size_t>(std::ceil(static_cast<double>(n - 1) * f)) + 1;
    };
    std::size_t next_t = refined(nt, ft), next_e = refined(ne, fe);
    if (next_t * next_e > max_map_points) {
      // Once the largest grid within the most points that still refines what needs it, the
      // angles taking what the energies leave; beyond that the tolerance is out of reach.
      next_e = std::max(ne, std::min(next_e, max_map_points / nt));
      next_t = std::max(nt, std::min(next_t, max_map_points / next_e));
      if (at_most || (next_t == nt && next_e == ne) || next_t * next_e > max_map_points) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "%g needs more than %zu points over these angles and energies (%zu x %zu state %g)", tolerance,
                      max_map_points, nt, ne,
                      std::max(s->map.interpolation_error, s->map.amplitude_interpolation_error));
        return Error{std::string("an interpolation tolerance of ") + why +
                         ": ask a larger tolerance or narrower ranges",
                     Error::Kind::setup};
      }
      at_most = true;
    }
    nt = next_t, ne = next_e;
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
  if (options.interpolation_tolerance &&
      !(std::isfinite(*options.interpolation_tolerance) && *options.interpolation_tolerance > 0.0))
    throw std::invalid_argument("interpolation_tolerance must be finite and above 0");
  if (!evenly_spaced(theta_urad)) return grid_error("theta_urad");
  if (!evenly_spaced(energy_eV)) return grid_error("energy_eV");
  // The rows on the same threads as their curves: a row to a thread while rows are left, then
  // the threads of the last rows' curves.
  const takagi_taupin::PoolForCall pool(options.solve.pool, options.solve.threads);
  ReflectivityMapOptions o = options;
  o.solve.pool = pool.get();
  if (o.interpolation_tolerance) return map_to_tolerance(crystal, setup, theta_urad, energy_eV, o);
  Result<Stated> s = map_on_grids(crystal, setup, theta_urad, energy_eV, o);
  if (!s) return s.error();
  return std::move(s->map);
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
    const double bragg = bragg_between(m, i, fu);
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
