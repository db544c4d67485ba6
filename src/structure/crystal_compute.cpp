#include "structure/crystal_compute.h"

#include <cmath>

#include "numeric/complex.h"
#include "numeric/constants.h"
#include "numeric/extended.h"

namespace structure {
namespace {

using numeric::ld;
using numeric::pi;
using numeric::stored;
using numeric::two_pi;

constexpr double toangs = 12398.418757279404;    // hc, eV Angstrom
constexpr double tocm = 0.00012398418757279405;  // hc, eV cm

// f0 = c + sum a_i exp(-b_i ratio^2); the coefficients are a_1..a_(m-1), c, b_1..b_(m-1).
double form_factor(const std::array<double, max_coefficients>& coeff, std::int32_t count, double ratio) {
  const int m = (count + 1) / 2;
  double f0 = coeff[m - 1];
  for (int i = 0; i < m - 1; ++i) {
    const double a = coeff[i];
    const double b = coeff[m + i];
    f0 = stored(ld(f0) + ld(a) * ld(std::exp(stored(-(ld(b) * (ld(ratio) * ld(ratio)))))));
  }
  return f0;
}

// Linear in energy between grid points k and k + 1; the product comes before the division.
double interpolate(const std::array<double, max_energy_points>& table, const CrystalStore& s, int k, double energy) {
  return stored(ld(table[k]) + ((ld(table[k + 1]) - ld(table[k])) * (ld(energy) - ld(s.energy[k]))) /
                                   (ld(s.energy[k + 1]) - ld(s.energy[k])));
}

// Lower end of the grid interval holding `energy`; the last interval for the last point.
int bracket(const CrystalStore& s, double energy) {
  int i = 0;
  while (i < s.npoint && !(s.energy[i] > energy)) ++i;
  if (i == s.npoint) i = s.npoint - 1;
  // energy(1) > energy cannot hold here, so i >= 1.
  return i - 1;
}

}  // namespace

bool in_energy_range(const CrystalStore& s, double energy) {
  // An empty store has no range at all.
  return s.npoint >= min_energy_points && !(energy < s.energy[0]) && !(energy > s.energy[s.npoint - 1]);
}

void compute_structure(const CrystalStore& s, double energy, double theta, double RN, StructureReport& r) {
  const std::int32_t kinds = s.nbatom;
  r.energy = energy;
  r.theta = theta;

  // 3. sin(theta)/lambda, the wavelength in Angstrom formed first.
  r.ratio = stored(ld(std::sin(theta)) / (ld(toangs) / ld(energy)));

  // 4. Form factors, each kind with its own coefficient count.
  for (std::int32_t j = 0; j < kinds; ++j) r.F0[j] = form_factor(s.f0coeff[j], s.nf0coeff[j], r.ratio);

  // 5.-6. Anomalous factors at the energy.
  const int k = bracket(s, energy);
  for (std::int32_t j = 0; j < kinds; ++j) {
    r.F1[j] = interpolate(s.fp[j], s, k, energy);
    r.F2[j] = interpolate(s.fpp[j], s, k, energy);
  }

  // 7.
  r.R_LAM0 = stored(ld(tocm) / ld(energy));

  // 8.
  for (std::int32_t j = 0; j < kinds; ++j) r.F[j] = {stored(ld(r.F0[j]) + ld(r.F1[j])), r.F2[j]};

  // 9. Sums over the atom kinds, straight into the outputs. T is the mean of
  // the temperature factors weighted geometrically by g_0; F(0,0,0) takes Z in
  // place of f0.
  Complex& F_0 = r.F_0;
  Complex& F_H = r.F_H;
  Complex& F_HBAR = r.F_HBAR;
  F_0 = {0.0, 0.0};
  F_H = {0.0, 0.0};
  F_HBAR = {0.0, 0.0};
  double T = 1.0;
  double G = 0.0;
  for (std::int32_t j = 0; j < kinds; ++j) G = stored(ld(G) + ld(s.g_0[j]));
  for (std::int32_t j = 0; j < kinds; ++j) {
    const Complex f = r.F[j];
    const Complex g = s.g[j];
    const Complex gb = s.g_bar[j];
    const ld fract = s.fract[j];
    const ld g_0 = s.g_0[j];
    F_H.re = stored(ld(F_H.re) + (ld(g.re) * ld(f.re) - ld(g.im) * ld(f.im)) * fract);
    F_H.im = stored(ld(F_H.im) + (ld(g.re) * ld(f.im) + ld(g.im) * ld(f.re)) * fract);
    T = stored(ld(std::pow(s.temper[j], stored(g_0 / ld(G)))) * ld(T));
    F_0.re = stored(ld(F_0.re) + (g_0 * (ld(s.atnum[j]) + ld(r.F1[j]))) * fract);
    F_0.im = stored(ld(F_0.im) + (g_0 * ld(r.F2[j])) * fract);
    F_HBAR.re = stored(ld(F_HBAR.re) + (ld(gb.re) * ld(f.re) - ld(gb.im) * ld(f.im)) * fract);
    F_HBAR.im = stored(ld(F_HBAR.im) + (ld(gb.re) * ld(f.im) + ld(gb.im) * ld(f.re)) * fract);
  }

  // 10. F(0,0,0) keeps no temperature factor.
  F_H = {stored(ld(F_H.re) * ld(T)), stored(ld(F_H.im) * ld(T))};
  F_HBAR = {stored(ld(F_HBAR.re) * ld(T)), stored(ld(F_HBAR.im) * ld(T))};

  // 11.
  r.STRUCT = principal_sqrt(multiply(F_H, F_HBAR));

  // 12. The psi values keep the sign of the structure factors.
  const double K = stored((ld(r.R_LAM0) * ld(r.R_LAM0) * ld(RN)) / ld(pi));
  r.PSI_H = {stored(ld(K) * ld(F_H.re)), stored(ld(K) * ld(F_H.im))};
  r.PSI_HBAR = {stored(ld(K) * ld(F_HBAR.re)), stored(ld(K) * ld(F_HBAR.im))};
  r.PSI_0 = {stored(ld(K) * ld(F_0.re)), stored(ld(K) * ld(F_0.im))};

  // 13.
  const ld lambda2_rn = ld(r.R_LAM0) * ld(r.R_LAM0) * ld(RN);
  const Complex Q = {stored((lambda2_rn * ld(F_0.re)) / ld(two_pi)), stored((lambda2_rn * ld(F_0.im)) / ld(two_pi))};
  r.REFRAC = {stored(1.0L - ld(Q.re)), stored(0.0L - ld(Q.im))};

  // 14. Taken back from REFRAC, so only the digits that survive in 1 - delta.
  r.DELTA_REF = stored(1.0L - ld(r.REFRAC.re));

  // 15. 4 pi beta / lambda.
  r.ABSORP = stored((ld(two_pi) * -2.0L) * ld(r.REFRAC.im) / ld(r.R_LAM0));

  r.T = T;
}

}  // namespace structure
