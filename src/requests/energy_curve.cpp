#include "requests/energy_curve.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "model/curve.h"
#include "model/penning_polder_names.h"
#include "model/setup_limits.h"
#include "model/summary.h"
#include "numeric/extended.h"
#include "penning_polder/geometry.h"
#include "structure/crystal_store.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/setting.h"
#include "takagi_taupin/solver.h"

namespace model {
namespace {

using numeric::ld;
using numeric::stored;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// An end of the energy range counts as fallen off below this share of the
// peak: well under the 1 % promised, so that a coarse look that misses the
// top of the peak still keeps it.
constexpr double end_share = 0.005;
constexpr int coarse_points_penning_polder = 257;
constexpr int coarse_points_takagi_taupin = 65;
constexpr int max_widenings = 24;
constexpr double widening = 0.25;  // of the range's span, per step

std::string number(double x) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string digits(double x, int precision, std::chars_format format) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, format, precision);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

Error setup_error(std::string text) { return {std::move(text), Error::Kind::setup}; }
Error cancelled_error() { return Error{"cancelled", Error::Kind::cancelled}; }

bool wants_penning_polder(Theory t) { return t != Theory::takagi_taupin; }
bool wants_takagi_taupin(Theory t) { return t != Theory::penning_polder; }

bool stopped(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

std::optional<Error> outside_crystal_range(const Crystal& crystal, double energy_eV) {
  if (energy_eV >= crystal.energy_min_eV() && energy_eV <= crystal.energy_max_eV()) return std::nullopt;
  return setup_error("energy curve: photon energy " + number(energy_eV) + " eV is outside the crystal file's range " +
                     number(crystal.energy_min_eV()) + " to " + number(crystal.energy_max_eV()) + " eV");
}

double glancing_angle(const EnergyCurveOptions& o, const Derived& reference) {
  return o.glancing_angle_rad ? *o.glancing_angle_rad : reference.geometry.TETAB;
}

void check_options(const SolveOptions& options, bool ranged) {
  if (const std::string why = options_error(options, ranged); !why.empty()) throw std::invalid_argument(why);
}

// A glancing angle given as not a number would otherwise stand for none.
std::optional<Error> glancing_angle_error(const EnergyCurveOptions& o) {
  if (!o.glancing_angle_rad || std::isfinite(*o.glancing_angle_rad)) return std::nullopt;
  return setup_error("energy curve: the glancing angle is " + value_text(*o.glancing_angle_rad) +
                     ": it must be a finite angle (leave it out for the setup's Bragg angle)");
}

// The energy whose Bragg angle is θ0 − Δθ: it meets the crystal at Δθ from it.
double energy_at_deviation(const Crystal& crystal, double theta0_rad, double dtheta_urad) {
  const ld s = std::sin(ld(theta0_rad) - ld(dtheta_urad) * 1e-6L);
  return stored(ld(hc) / (2.0L * ld(crystal.D_SPACING()) * 1e8L * s));
}

// The setup derived at the energy whose Bragg angle is θ0, the middle of the curve: the
// reference itself unless a glancing angle was given.
Result<Derived> centre_of(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& o,
                          const Derived& reference, double theta0) {
  if (!o.glancing_angle_rad) return reference;
  Setup centre = setup;
  centre.photon_energy_eV = energy_at_deviation(crystal, theta0, 0.0);
  if (std::optional<Error> outside = outside_crystal_range(crystal, centre.photon_energy_eV)) return *outside;
  return derive(crystal, centre, o.solve);
}

// Whether the Takagi–Taupin curve's points resolve it, judged on the setting of its middle,
// where the angle range is taken: every step, in Δθ on the curve's own angle axis, no
// coarser than the setting's resolving step (automatic_range.h), and each end that has
// reached the tails, tail_law_darwin_widths Darwin widths beyond where the Bragg condition
// is met, as far out as the range that holds them when no count of points limits it (an end
// short of the tails is a band the caller chose). An end within a resolving step of that
// range's reaches it: mapped to energy and back, the two may part by a hair. If not, the
// warning says how many points, evenly spaced over the curve's range widened to those tails,
// resolve it. No text for a curve of fewer than 2 points, or whose middle is no Laue case.
Result<std::optional<std::string>> unresolved_warning(const Crystal& crystal, const EnergyCurve& c,
                                                      const Derived& centre, const EnergyCurveOptions& o) {
  const std::size_t n = c.size();
  if (n < 2) return std::optional<std::string>();
  Result<takagi_taupin::Setting> s = takagi_taupin_setting(centre, takagi_taupin_options(o));
  if (!s || !takagi_taupin::setting_error(*s).empty() || takagi_taupin::laue_window(*s).empty())
    return std::optional<std::string>();
  const double step = takagi_taupin::resolving_step_urad(*s);
  if (!std::isfinite(step)) return std::optional<std::string>();
  std::vector<double> theta = c.theta_urad, energy = c.energy_eV;
  std::sort(theta.begin(), theta.end());
  std::sort(energy.begin(), energy.end());
  double coarsest_urad = 0.0, coarsest_eV = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    coarsest_urad = std::max(coarsest_urad, theta[i] - theta[i - 1]);
    coarsest_eV = std::max(coarsest_eV, energy[i] - energy[i - 1]);
  }
  const bool fringes = !(coarsest_urad <= step * (1.0 + 1e-9));
  const takagi_taupin::Range first = takagi_taupin::automatic_range(*s);
  const double inside_tails = (takagi_taupin::tail_darwin_widths - takagi_taupin::tail_law_darwin_widths) *
                              takagi_taupin::darwin_width_urad(*s);
  const bool low_in_tails = theta.front() <= first.first_urad + inside_tails;
  const bool high_in_tails = theta.back() >= first.last_urad - inside_tails;
  double low_urad = theta.front(), high_urad = theta.back();
  if (low_in_tails || high_in_tails) {
    const takagi_taupin::Range whole =
        takagi_taupin::tail_checked_range(*s, o.solve.tolerance, o.solve.threads, 0, o.solve.cancel, o.solve.pool);
    if (stopped(o.solve.cancel)) return cancelled_error();
    if (low_in_tails && whole.first_urad < low_urad - step) low_urad = whole.first_urad;
    if (high_in_tails && whole.last_urad > high_urad + step) high_urad = whole.last_urad;
  }
  const bool tails = low_urad < theta.front() || high_urad > theta.back();
  if (!fringes && !tails) return std::optional<std::string>();
  // A larger Δθ is a higher energy; its step in energy grows with it, E cot θB per radian.
  const double theta0 = c.glancing_angle_rad;
  const double low_eV =
      tails ? std::max(crystal.energy_min_eV(), energy_at_deviation(crystal, theta0, low_urad)) : energy.front();
  const double high_eV =
      tails ? std::min(crystal.energy_max_eV(), energy_at_deviation(crystal, theta0, high_urad)) : energy.back();
  const double step_eV = step * 1e-6 * low_eV / std::tan(theta0 - low_urad * 1e-6);
  const double points = std::ceil((high_eV - low_eV) / step_eV) + 1.0;
  std::string text = "the Takagi-Taupin curve's ";
  if (fringes)
    text += "step, " + digits(coarsest_eV, 3, std::chars_format::general) + " eV, is coarser than the " +
            digits(step_eV, 3, std::chars_format::general) + " eV its fringes and Darwin width need";
  if (fringes && tails) text += ", and its ";
  if (tails) text += "range stops short of its tails";
  text += fringes ? ": its shape and integral are not resolved; " : ": its integral is not resolved; ";
  text += digits(points, 0, std::chars_format::fixed) + " points from " + digits(low_eV, 1, std::chars_format::fixed) +
          " to " + digits(high_eV, 1, std::chars_format::fixed) + " eV resolve " + (fringes ? "them" : "it");
  return std::optional<std::string>(std::move(text));
}

// The Bragg angle of a photon energy, as derive() takes it.
double bragg_angle_at(const Crystal& crystal, double energy_eV) {
  return penning_polder::bragg_angle(penning_polder::wavelength(energy_eV), crystal.D_SPACING());
}

// One energy's setup derived: its Δθ and Penning–Polder columns written at index i, and its
// Takagi–Taupin setting added to `settings` for the solve of its chunk.
std::optional<Error> derive_at(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& o, double theta0,
                               std::size_t i, EnergyCurve& c, std::vector<takagi_taupin::Setting>& settings) {
  Setup at = setup;
  at.photon_energy_eV = c.energy_eV[i];
  Result<Derived> d = derive(crystal, at, o.solve);
  if (!d) return d.error();
  const double theta = stored((ld(theta0) - ld(d->geometry.TETAB)) * 1e6L);
  c.theta_urad[i] = theta;
  if (wants_penning_polder(o.solve.theory)) {
    const Row row = curve_row(*d, y_from_theta_urad(*d, theta));
    c.reflectivity[i] = row[row_reflectivity];
    c.c2[i] = row[row_c2];
    c.c3[i] = row[row_c3];
    c.c4[i] = row[row_c4];
    c.total[i] = total_of(row);
  }
  if (wants_takagi_taupin(o.solve.theory)) {
    Result<takagi_taupin::Setting> s = takagi_taupin_setting(*d, takagi_taupin_options(o));
    if (!s) return s.error();
    settings.push_back(std::move(s).value());
  }
  return std::nullopt;
}

// The Δθ (rad), ascending, of the energies inside (low, high) at which the susceptibilities
// change slope: the crystal file's energies, between which its f' and f'' are linear, and with
// Attenuation::total those of the extra attenuation's table. Tables that interpolate across
// one would miss the kink.
std::vector<double> kinks_rad(const Crystal& crystal, const EnergyCurveOptions& o, double theta0, double low_eV,
                              double high_eV) {
  std::vector<double> energies;
  const structure::CrystalStore& store = crystal.store();
  for (int k = 0; k < store.npoint; ++k) energies.push_back(store.energy[k]);
  if (o.solve.attenuation.attenuation == Attenuation::total)
    energies.insert(energies.end(), o.solve.attenuation.extra.energy_eV.begin(),
                    o.solve.attenuation.extra.energy_eV.end());
  std::vector<double> out;
  for (double e : energies)
    if (e > low_eV && e < high_eV) out.push_back(theta0 - bragg_angle_at(crystal, e));
  std::sort(out.begin(), out.end());
  return out;
}

// What the energies of a Takagi–Taupin curve share: tables over their Δθ, each energy's
// equation from the setup derived afresh at it (the wavelength, the susceptibilities and the
// Bragg angle all move with it), split at the kinks of the susceptibilities' tables.
takagi_taupin::SharedDepth energy_tables(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& o,
                                         const EnergyCurve& c, const takagi_taupin::Setting& first, unsigned threads) {
  const double theta0 = c.glancing_angle_rad;
  const auto equations = [&](bool p_polarized) -> takagi_taupin::EquationAt {
    return [&, p_polarized](double x) -> std::optional<takagi_taupin::PointEquation> {
      Setup at = setup;
      at.photon_energy_eV = energy_at_deviation(crystal, theta0, x * 1e6);
      if (outside_crystal_range(crystal, at.photon_energy_eV)) return std::nullopt;
      const Result<Derived> d = derive(crystal, at, o.solve.attenuation);
      if (!d) return std::nullopt;
      const Result<takagi_taupin::Setting> s = takagi_taupin_setting(*d, takagi_taupin_options(o));
      if (!s) return std::nullopt;
      const takagi_taupin::Coefficients k =
          takagi_taupin::coefficients(*s, x, takagi_taupin::polarization_factor(p_polarized, s->bragg_angle_rad + x));
      if (!(k.geometry.gamma_0 > 0.0 && k.geometry.gamma_h != 0.0)) return std::nullopt;  // Laue or Bragg
      return takagi_taupin::PointEquation{k, takagi_taupin::deformation_line(*s, k)};
    };
  };
  std::vector<takagi_taupin::EquationAt> states;
  states.push_back(equations(first.polarization == takagi_taupin::Polarization::p));
  if (first.polarization == takagi_taupin::Polarization::unpolarized) states.push_back(equations(true));
  std::vector<double> x(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) x[i] = c.theta_urad[i] * 1e-6;
  const auto [low, high] = std::minmax_element(c.energy_eV.begin(), c.energy_eV.end());
  const std::vector<double> kinks = kinks_rad(crystal, o, theta0, *low, *high);
  return takagi_taupin::shared_depth(
      states, first.thickness_m, x, kinks,
      {.tolerance = o.solve.tolerance, .threads = threads, .cancel = o.solve.cancel, .pool = o.solve.pool},
      takagi_taupin::NodeBound::chebyshev);
}

// The Takagi–Taupin columns of the energies [first, last), of the settings `settings` in
// turn, each polarization state of each energy a point of the family, stepped side by side.
void solve_energies(const EnergyCurveOptions& o, const std::vector<takagi_taupin::Setting>& settings,
                    const takagi_taupin::SharedDepth& shared, std::size_t first, std::size_t last, EnergyCurve& c) {
  const int count = settings.front().polarization == takagi_taupin::Polarization::unpolarized ? 2 : 1;
  std::vector<takagi_taupin::FamilyPoint> points;
  for (std::size_t i = first; i < last; ++i)
    for (int k = 0; k < count; ++k) points.push_back({&settings[i - first], c.theta_urad[i] * 1e-6, k});
  const std::vector<takagi_taupin::PointSolution> solved =
      takagi_taupin::solve_points(points, shared, o.solve.tolerance, o.solve.cancel);
  for (std::size_t i = first; i < last; ++i) {
    const takagi_taupin::PointSolution* at = &solved[static_cast<std::size_t>(count) * (i - first)];
    if (!at[0].converged || (count == 2 && !at[1].converged)) continue;
    c.takagi_taupin_diffracted[i] =
        count == 1 ? at[0].value.diffracted : (at[0].value.diffracted + at[1].value.diffracted) / 2.0;
    c.takagi_taupin_transmission[i] =
        count == 1 ? at[0].value.transmission : (at[0].value.transmission + at[1].value.transmission) / 2.0;
    if (!c.takagi_taupin_diffracted_amplitude.empty()) {
      c.takagi_taupin_diffracted_amplitude[i] = at[0].exit.Dh;
      c.takagi_taupin_transmitted_amplitude[i] = at[0].exit.D0;
    }
  }
}

unsigned worker_count(const EnergyCurveOptions& o, std::size_t n) {
  // A Penning–Polder point costs a derive and a row: threads would not pay.
  if (!wants_takagi_taupin(o.solve.theory)) return 1;
  unsigned t = o.solve.threads != 0 ? o.solve.threads : std::thread::hardware_concurrency();
  t = std::max(1U, t);
  return static_cast<unsigned>(std::min<std::size_t>(t, n));
}

// The diffracted total of one theory.
const std::vector<double>& values_of(const EnergyCurve& c, Theory t) {
  if (t == Theory::penning_polder) return c.total;
  if (t == Theory::takagi_taupin) return c.takagi_taupin_diffracted;
  throw std::invalid_argument("an energy summary is of one theory: penning_polder or takagi_taupin");
}

// A plate for the Penning–Polder theory alone, which would ignore it: refused (invalid_argument).
void check_plate(const EnergyCurveOptions& o) {
  if (o.solve.theory != Theory::penning_polder || !o.plate) return;
  if (const std::string why = penning_polder_plate_error(*o.plate); !why.empty()) throw std::invalid_argument(why);
}

// energy_curve without the look at whether its points resolve it: for the coarse looks of
// energy_limits, which would otherwise solve the range of the tails at every one.
Result<EnergyCurve> unchecked_energy_curve(const Crystal& crystal, const Setup& setup,
                                           std::span<const double> energy_eV, const EnergyCurveOptions& o) {
  check_options(o.solve, false);  // its energies are given
  if (energy_eV.empty()) throw std::invalid_argument("energy_eV holds no energy: a curve needs at least one");
  check_plate(o);
  if (std::optional<Error> e = glancing_angle_error(o)) return *e;
  for (double e : energy_eV)
    if (std::optional<Error> outside = outside_crystal_range(crystal, e)) return *outside;
  Result<Derived> reference = derive(crystal, setup, o.solve);
  if (!reference) return reference.error();

  EnergyCurve c;
  c.reference = std::move(reference).value();
  c.glancing_angle_rad = glancing_angle(o, c.reference);
  const std::size_t n = energy_eV.size();
  c.energy_eV.assign(energy_eV.begin(), energy_eV.end());
  c.energy_deviation_eV.resize(n);
  for (std::size_t i = 0; i < n; ++i) c.energy_deviation_eV[i] = stored(ld(energy_eV[i]) - setup.photon_energy_eV);
  c.theta_urad.assign(n, nan);
  if (wants_penning_polder(o.solve.theory))
    for (std::vector<double>* v : {&c.reflectivity, &c.c2, &c.c3, &c.c4, &c.total}) v->assign(n, nan);
  if (wants_takagi_taupin(o.solve.theory))
    for (std::vector<double>* v : {&c.takagi_taupin_diffracted, &c.takagi_taupin_transmission}) v->assign(n, nan);
  if (wants_takagi_taupin(o.solve.theory) && setup.polarization != 3)  // an unpolarized beam has no amplitude
    for (auto* v : {&c.takagi_taupin_diffracted_amplitude, &c.takagi_taupin_transmitted_amplitude})
      v->assign(n, {nan, nan});

  // Where each energy meets the fixed angle, θ0 − θB(E): the energies share tables over it,
  // built before their setups are derived chunk by chunk (a setting for every energy at once
  // would hold several times the curve's own memory).
  const unsigned workers = worker_count(o, n);
  takagi_taupin::SharedDepth shared;
  if (wants_takagi_taupin(o.solve.theory)) {
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % takagi_taupin::cancel_poll_interval == 0 && stopped(o.solve.cancel)) return cancelled_error();
      c.theta_urad[i] = stored((ld(c.glancing_angle_rad) - ld(bragg_angle_at(crystal, c.energy_eV[i]))) * 1e6L);
      finite = finite && std::isfinite(c.theta_urad[i]);
    }
    // An energy below the reflection's cutoff has no angle: the curve fails at it below.
    if (Result<takagi_taupin::Setting> plate = takagi_taupin_setting(c.reference, takagi_taupin_options(o));
        plate && finite)
      shared = energy_tables(crystal, setup, o, c, *plate, workers);
    if (stopped(o.solve.cancel)) return cancelled_error();
  }

  // Each energy is its own setup, derived in chunks that are then solved side by side, some
  // eight chunks to a thread (as an angle curve's points).
  constexpr std::size_t least_chunk = 16, most_chunk = 256;
  const std::size_t chunk = std::clamp<std::size_t>(n / (8 * std::size_t{workers}), least_chunk, most_chunk);
  std::atomic<std::size_t> next{0};
  std::mutex first_error_lock;
  std::size_t first_error_at = n;
  Error first_error;
  std::atomic<bool> cancelled{false};
  auto work = [&] {
    std::vector<takagi_taupin::Setting> settings;
    for (std::size_t first; (first = next.fetch_add(chunk)) < n;) {
      const std::size_t last = std::min(n, first + chunk);
      settings.clear();
      for (std::size_t i = first; i < last; ++i) {
        if (stopped(o.solve.cancel)) {
          cancelled = true;
          return;
        }
        std::optional<Error> e = derive_at(crystal, setup, o, c.glancing_angle_rad, i, c, settings);
        if (!e) continue;
        // The energies after it in this chunk are later still: the curve fails at the lowest.
        const std::lock_guard<std::mutex> hold(first_error_lock);
        if (i < first_error_at) {
          first_error_at = i;
          first_error = std::move(*e);
        }
        break;
      }
      if (wants_takagi_taupin(o.solve.theory) && settings.size() == last - first)
        solve_energies(o, settings, shared, first, last, c);
    }
  };
  takagi_taupin::parallel(o.solve.pool, static_cast<unsigned>(std::min<std::size_t>(workers, (n + chunk - 1) / chunk)),
                          work);
  if (cancelled || stopped(o.solve.cancel)) return cancelled_error();
  if (first_error_at < n) return first_error;

  for (double v : c.takagi_taupin_diffracted)
    if (std::isnan(v)) ++c.unconverged;
  if (c.unconverged > 0)
    c.warnings.push_back(std::to_string(c.unconverged) + " of " + std::to_string(n) +
                         " Takagi-Taupin points did not converge to the tolerance and are NaN");
  for (const std::string& w : c.reference.warnings) c.warnings.push_back(w);
  return c;
}

}  // namespace

Result<EnergyCurve> energy_curve(const Crystal& crystal, const Setup& setup, std::span<const double> energy_eV,
                                 const EnergyCurveOptions& given) {
  check_options(given.solve, false);  // before any thread is started for them
  // Each part of the request on the same threads.
  const takagi_taupin::PoolForCall pool(given.solve.pool, given.solve.threads);
  EnergyCurveOptions o = given;
  o.solve.pool = pool.get();
  Result<EnergyCurve> c = unchecked_energy_curve(crystal, setup, energy_eV, o);
  if (!c || !wants_takagi_taupin(o.solve.theory)) return c;
  Result<Derived> centre = centre_of(crystal, setup, o, c->reference, c->glancing_angle_rad);
  if (!centre) return centre.error();
  Result<std::optional<std::string>> unresolved = unresolved_warning(crystal, *c, *centre, o);
  if (!unresolved) return unresolved.error();
  if (*unresolved) {
    c.value().takagi_taupin_warnings.push_back(**unresolved);
    c.value().warnings.push_back(**unresolved);
  }
  return c;
}

Result<EnergyRange> energy_limits(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& given) {
  check_options(given.solve, true);
  // Each part of the request on the same threads.
  const takagi_taupin::PoolForCall pool(given.solve.pool, given.solve.threads);
  EnergyCurveOptions o = given;
  o.solve.pool = pool.get();
  const int points = static_cast<int>(o.solve.points);
  check_plate(o);
  if (std::optional<Error> e = glancing_angle_error(o)) return *e;
  Result<Derived> reference = derive(crystal, setup, o.solve);
  if (!reference) return reference.error();
  const double theta0 = glancing_angle(o, *reference);

  // The angle range of the setup at the energy that meets θ0 at its Bragg angle.
  Result<Derived> at_centre = centre_of(crystal, setup, o, *reference, theta0);
  if (!at_centre) return at_centre.error();
  double low_urad = std::numeric_limits<double>::infinity();
  double high_urad = -low_urad;
  if (wants_penning_polder(o.solve.theory)) {
    const YRange y = automatic_y_limits(*at_centre);
    for (double end : {y.first, y.last}) {
      const double t = theta_urad_from_y(*at_centre, end);
      low_urad = std::min(low_urad, t);
      high_urad = std::max(high_urad, t);
    }
  }
  if (wants_takagi_taupin(o.solve.theory)) {
    Result<ThetaRange> r = takagi_taupin_limits(*at_centre, points, takagi_taupin_options(o));
    if (!r) return r.error();
    low_urad = std::min(low_urad, r->first_urad);
    high_urad = std::max(high_urad, r->last_urad);
  }
  // A larger Δθ is a higher energy at a fixed angle.
  const double floor_eV = crystal.energy_min_eV();
  const double ceiling_eV = crystal.energy_max_eV();
  EnergyRange r{std::max(floor_eV, energy_at_deviation(crystal, theta0, low_urad)),
                std::min(ceiling_eV, energy_at_deviation(crystal, theta0, high_urad))};
  if (!(r.first_eV < r.last_eV))
    return setup_error("energy curve: the curve's range lies outside the crystal file's range");

  // The susceptibilities change over the band, so the mapped ends are checked.
  const int coarse = wants_takagi_taupin(o.solve.theory) ? coarse_points_takagi_taupin : coarse_points_penning_polder;
  std::vector<double> grid(coarse);
  fill_y_grid({r.first_eV, r.last_eV}, grid);
  Result<EnergyCurve> look = unchecked_energy_curve(crystal, setup, grid, o);
  if (!look) return look.error();
  std::vector<Theory> theories;
  if (wants_penning_polder(o.solve.theory)) theories.push_back(Theory::penning_polder);
  if (wants_takagi_taupin(o.solve.theory)) theories.push_back(Theory::takagi_taupin);
  std::vector<double> peaks;
  for (Theory t : theories) {
    double peak = 0.0;
    for (double v : values_of(*look, t))
      if (v > peak && std::isfinite(v)) peak = v;
    peaks.push_back(peak);
  }
  // Still high at an end: at or above the share of its peak, or not a number.
  auto high_at = [&](double energy) -> Result<bool> {
    const double one[] = {energy};
    Result<EnergyCurve> p = unchecked_energy_curve(crystal, setup, one, o);
    if (!p) return p.error();
    for (std::size_t k = 0; k < theories.size(); ++k) {
      const double v = values_of(*p, theories[k])[0];
      if (peaks[k] > 0.0 && !(v < end_share * peaks[k])) return true;
    }
    return false;
  };
  for (int side = 0; side < 2; ++side) {
    double& end = side == 0 ? r.first_eV : r.last_eV;
    const double limit = side == 0 ? floor_eV : ceiling_eV;
    const double direction = side == 0 ? -1.0 : 1.0;
    for (int k = 0; k < max_widenings && end != limit; ++k) {
      Result<bool> high = high_at(end);
      if (!high) return high.error();
      if (!*high) break;
      const double moved = end + direction * widening * (r.last_eV - r.first_eV);
      end = side == 0 ? std::max(limit, moved) : std::min(limit, moved);
    }
  }
  return r;
}

Result<std::vector<double>> energy_range(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& o) {
  Result<EnergyRange> limits = energy_limits(crystal, setup, o);
  if (!limits) return limits.error();
  std::vector<double> energies(static_cast<std::size_t>(o.solve.points));
  fill_y_grid({limits->first_eV, limits->last_eV}, energies);
  return energies;
}

EnergySummary summarize_energy(const EnergyCurve& c, Theory theory) {
  const std::vector<double>& values = values_of(c, theory);
  if (values.size() != c.size()) throw std::invalid_argument("the energy curve does not hold that theory");
  const Summary s = theory == Theory::takagi_taupin
                        ? summarize_takagi_taupin(c.energy_deviation_eV, values, c.reference)
                        : summarize(c.energy_deviation_eV, values, c.reference);
  const double e0 = c.reference.setup.photon_energy_eV;
  EnergySummary r;
  r.peak = s.peak;
  r.peak_energy_eV = stored(ld(e0) + s.peak_theta_urad);
  r.fwhm_eV = s.fwhm_urad;
  r.integrated_eV = s.integrated_urad;
  r.centroid_deviation_eV = s.centroid_urad;
  r.centroid_eV = stored(ld(e0) + s.centroid_urad);
  r.relative_bandwidth = stored(ld(s.fwhm_urad) / e0);
  r.not_closed = s.not_closed;
  r.nan_count = s.nan_count;
  r.radius_below_rmin = s.radius_below_rmin;
  r.warnings = s.warnings;
  r.geometry = s.geometry;
  if (theory == Theory::takagi_taupin)
    r.warnings.insert(r.warnings.end(), c.takagi_taupin_warnings.begin(), c.takagi_taupin_warnings.end());
  return r;
}

}  // namespace model
