#include "penning_polder/penning_polder.h"

#include <cmath>

#include "numeric/complex.h"
#include "numeric/constants.h"
#include "numeric/extended.h"

namespace penning_polder {
namespace {

using numeric::ld;
using numeric::pi;
using numeric::stored;

// One wavefield branch between the entrance (IN) and exit (OUT) surfaces.
struct Branch {
  double X_IN, X_OUT, W_IN, W_OUT;
};

// Weight of a coordinate X: B / (X² + B).
double weight(double X, double B) { return stored(ld(B) / (ld(X) * X + B)); }

// Branch intensity G after transmission through the bent crystal.
double branch_intensity(const Branch& br, const Geometry& g, const PenningPolderQuantities& m, double thickness) {
  double P_BEND = 0.0;
  double P_ANOM = 0.0;
  if (m.BETA > 0.0) {
    P_BEND = stored((ld(g.B) - 1.0) * (ld(br.X_IN) - br.X_OUT) / (2.0L * m.BETA * thickness));
    P_ANOM = stored(ld(std::log(stored(ld(br.X_IN) / br.X_OUT))) * (ld(g.B) * m.KAPPA) / (ld(m.BETA) * thickness));
  }
  const double A = stored(ld(thickness) * g.MU * ((ld(P_BEND) + 1.0) + P_ANOM) / g.GAMMA0);
  const double T = stored(ld(std::exp(-A)) * (ld(br.W_OUT) * br.W_IN));
  return stored(ld(br.X_IN) * br.X_IN / g.B * T / g.B);
}

}  // namespace

double extinction_length(double N, const Complex& D) {
  if (std::fabs(D.im) > std::fabs(D.re)) {
    const double r = stored(ld(D.re) / D.im);
    return stored(ld(N) * r / (ld(D.re) * r + D.im));
  }
  const double r = stored(ld(D.im) / D.re);
  return stored(ld(N) / (ld(D.im) * r + D.re));
}

PenningPolderQuantities derive_penning_polder(const Geometry& g, double radius_m, double poisson_ratio,
                                              const Complex& PSI_H) {
  PenningPolderQuantities m;
  // The extinction length and the smallest radius the theory allows.
  const double N = stored(ld(std::sqrt(stored(ld(std::fabs(g.GAMMAH)) * g.GAMMA0))) * g.LAMBDA);
  const Complex D{stored(ld(g.POLFAC) * g.SQPSI.re * pi), stored(ld(g.POLFAC) * g.SQPSI.im * pi)};
  m.EXTLEN = extinction_length(N, D);
  m.RMIN = stored(2.0L * std::sin(g.TETAB) * m.EXTLEN / (ld(numeric::modulus(PSI_H)) * g.POLFAC));
  // Pendellösung length, critical beta, angular scales.
  const double abs_CHIH = numeric::modulus(g.CHIH);
  m.PENDLEN = stored(ld(g.LAMBDA) * g.GAMMA0 / (ld(abs_CHIH) * g.POLFAC));
  m.BETAC = stored(ld(pi) / (2.0L * m.PENDLEN));
  const double sin_2TETAB = std::sin(stored(2.0L * g.TETAB));
  m.YSCALE = stored(ld(abs_CHIH) * g.POLFAC / (ld(sin_2TETAB) * std::sqrt(g.B)));
  m.KAPPA = stored(ld(g.CHIHI) / g.CHI0I);
  m.DTHETA0 = stored((1.0L + -1.0L / g.B) * g.CHI0R / (2.0L * sin_2TETAB));
  // Deformation parameter; sin(ALPHA_T) makes it 0 in the symmetric case.
  const double e = stored(2.0L * std::sin(g.ALPHA_T) * std::tan(g.TETAB) / (ld(abs_CHIH) * g.POLFAC * radius_m));
  const double c = stored(ld(std::cos(stored(2.0L * g.ALPHA_T))) + std::cos(stored(2.0L * g.TETAB)));
  const double poisson = stored((ld(poisson_ratio) + 1.0) / 2.0);
  m.BETA = stored((ld(c) * poisson + 1.0) * e);
  // Fraction of new wavefields; a BETA that is not a number takes the first branch.
  m.FRACT = m.BETA != 0.0 ? std::exp(stored(ld(pi) * -2.0 * m.BETAC / std::fabs(m.BETA))) : 0.0;
  return m;
}

double incident_deviation_mrad(double Y, const PenningPolderQuantities& m) {
  return stored((ld(m.DTHETA0) + ld(Y) * m.YSCALE) * -1000.0);
}

Row point_row(double Y, double thickness_m, const Geometry& g, const PenningPolderQuantities& m) {
  const double theta = incident_deviation_mrad(Y, m);
  // The same root serves both branches at each surface.
  const double root_in = std::sqrt(stored(ld(Y) * Y + g.B));
  const double Y_EXIT = stored(ld(Y) - ld(m.BETA) * thickness_m);
  const double root_out = std::sqrt(stored(ld(Y_EXIT) * Y_EXIT + g.B));
  const double XM_IN = stored(ld(Y) - root_in);
  const double XP_IN = stored(ld(Y) + root_in);
  const double XM_OUT = stored(ld(Y_EXIT) - root_out);
  const double XP_OUT = stored(ld(Y_EXIT) + root_out);
  const Branch minus{XM_IN, XM_OUT, weight(XM_IN, g.B), weight(XM_OUT, g.B)};
  const Branch plus{XP_IN, XP_OUT, weight(XP_IN, g.B), weight(XP_OUT, g.B)};
  // Each branch only where its coordinates keep one sign through the crystal.
  double reflectivity = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0;
  if (ld(minus.X_IN) * minus.X_OUT > 0.0L) {
    const double G = branch_intensity(minus, g, m, thickness_m);
    reflectivity = stored((1.0L - m.FRACT) * G);
    c2 = stored(ld(m.FRACT) * G * minus.W_IN);
  }
  if (ld(plus.X_IN) * plus.X_OUT > 0.0L) {
    const double G = branch_intensity(plus, g, m, thickness_m);
    c4 = stored((1.0L - m.FRACT) * G * plus.W_IN);
    c3 = stored(ld(m.FRACT) * G);
  }
  return {theta, stored(ld(theta) * g.B), stored(ld(theta) * 0.18 / pi), Y, c4, c3, c2, reflectivity};
}

}  // namespace penning_polder
