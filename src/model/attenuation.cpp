/*
 * Raises the attenuation of the forward beam above photoabsorption by a value interpolated from a
 * caller's table. The three-argument derive() runs the plain derivation first, then looks up the
 * table at the photon energy and hands the result to add_forward_attenuation(), which rewrites the
 * Derived in place. Failures travel back as Result errors, and the table is checked at each
 * lookup. Two further functions read atom counts and the cell volume from a crystal.
 */
#include "model/attenuation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "model/penning_polder_names.h"
#include "numeric/constants.h"
#include "numeric/extended.h"
#include "structure/crystal_store.h"

namespace model {
namespace {

using numeric::ld;
using numeric::pi;
using numeric::stored;

// to_chars writes the shortest text that reads back to the same double, which fits well within 32
// characters.
std::string number(double x) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

Error setup_error(std::string text) { return {std::move(text), Error::Kind::setup}; }

}  // namespace

std::string table_error(const ExtraAttenuationTable& t) {
  if (t.energy_eV.size() != t.mu_per_m.size()) return "extra attenuation table: energies and values differ in length";
  if (t.energy_eV.size() < 2) return "extra attenuation table: fewer than 2 entries";
  for (std::size_t i = 0; i < t.energy_eV.size(); ++i) {
    // The negated comparison also refuses nan, which x <= 0.0 would let through.
    if (!(t.energy_eV[i] > 0.0) || !std::isfinite(t.energy_eV[i]))
      return "extra attenuation table: energy " + number(t.energy_eV[i]) + " eV is not a positive number";
    if (!(t.mu_per_m[i] > 0.0) || !std::isfinite(t.mu_per_m[i]))
      return "extra attenuation table: value " + number(t.mu_per_m[i]) + " 1/m is not a positive number";
    // Two equal energies would make the denominator of the interpolation zero.
    if (i > 0 && !(t.energy_eV[i] > t.energy_eV[i - 1]))
      return "extra attenuation table: energies not strictly ascending at " + number(t.energy_eV[i]) + " eV";
  }
  return {};
}

Result<double> extra_attenuation_per_m(const ExtraAttenuationTable& t, double energy_eV) {
  if (std::string why = table_error(t); !why.empty()) return setup_error(std::move(why));
  const std::vector<double>& e = t.energy_eV;
  if (!(energy_eV >= e.front() && energy_eV <= e.back()))
    return setup_error("extra attenuation table: photon energy " + number(energy_eV) + " eV is outside its range " +
                       number(e.front()) + " to " + number(e.back()) + " eV");
  // The entry at or below the energy, the last interval for the last entry.
  const std::size_t hi =
      std::min<std::size_t>(static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), energy_eV) - e.begin()),
                            e.size() - 1);
  // The range test above makes hi at least 1. For energies 10, 20, 40: at 20, hi is 2 and lo 1; at
  // 40, upper_bound gives 3, capped to 2, so lo is again 1 and x becomes 1.
  const std::size_t lo = hi - 1;
  // Example: values 8 at energy 10 and 2 at energy 1000. At 100, x is 0.5 and the result is 4, the
  // geometric mean.
  const ld x = (std::log(ld(energy_eV)) - std::log(ld(e[lo]))) / (std::log(ld(e[hi])) - std::log(ld(e[lo])));
  const ld log_mu = std::log(ld(t.mu_per_m[lo])) + x * (std::log(ld(t.mu_per_m[hi])) - std::log(ld(t.mu_per_m[lo])));
  return stored(std::exp(log_mu));
}

// mu = 4 pi beta / lambda and psi_0 = 2 (delta + i beta) hold for the photo
// part as derive() forms it, so the extra part enters each in the same way.
void add_forward_attenuation(Derived& d, double mu_extra_per_m) {
  Geometry& g = d.geometry;
  CrystalValues& c = d.crystal;
  const ld psi = ld(g.LAMBDA) * mu_extra_per_m / (2.0L * pi);  // added to Im psi_0
  const ld lambda_cm = ld(g.LAMBDA_A) * 1e-8L;
  const ld K = lambda_cm * lambda_cm * c.RN / pi;  // psi per unit of F
  c.PSI_0.im = stored(ld(c.PSI_0.im) + psi);
  c.F_0.im = stored(ld(c.F_0.im) + psi / K);
  // Subtracted, because the imaginary part of REFRAC carries beta with a minus sign; beta is half
  // of psi.
  c.REFRAC.im = stored(ld(c.REFRAC.im) - psi / 2.0L);
  // ABSORP is in 1/cm, MU below in 1/m.
  c.ABSORP = stored(ld(c.ABSORP) + ld(mu_extra_per_m) / 100.0L);
  g.MU = stored(ld(g.MU) + mu_extra_per_m);
  // These three come last and in this order: each works from values changed above, and the flag
  // reads the new penning_polder.
  derive_susceptibilities(g, c);
  d.penning_polder = derive_penning_polder(g, d.radius_m, d.setup.poisson_ratio, c.PSI_H);
  d.radius_below_rmin = radius_too_small(d.penning_polder, d.radius_m);
}

Result<Derived> derive(const Crystal& crystal, const Setup& setup, const AttenuationOptions& attenuation) {
  Result<Derived> d = derive(crystal, setup);
  // With photo the table is never looked at, so it may stay empty.
  if (!d || attenuation.attenuation == Attenuation::photo) return d;
  const Result<double> extra = extra_attenuation_per_m(attenuation.extra, setup.photon_energy_eV);
  if (!extra) return extra.error();
  add_forward_attenuation(d.value(), *extra);
  return d;
}

std::vector<AtomKind> atom_kinds(const Crystal& crystal) {
  const structure::CrystalStore& s = crystal.store();
  std::vector<AtomKind> kinds;
  // One entry for each j, so an element listed twice in the store gives two entries.
  for (std::int32_t j = 0; j < s.nbatom; ++j) kinds.push_back({s.atnum[j], stored(ld(s.g_0[j]) * s.fract[j])});
  return kinds;
}

// RN is the electron radius over the cell volume, so the division gives cm^3, and 1e-6 turns that
// into m^3.
double cell_volume_m3(const Crystal& crystal) { return stored(ld(electron_radius_cm) / crystal.RN() * 1e-6); }

}  // namespace model
