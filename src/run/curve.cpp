#include "run/curve.h"

#include <cmath>

#include "run/constants.h"
#include "run/extended.h"
#include "numeric/complex.h"

namespace run {
namespace {

// One wavefield branch between the entrance (IN) and exit (OUT) surfaces.
struct Branch {
  double X_IN, X_OUT, W_IN, W_OUT;
};

// Weight of a coordinate X: B / (X² + B).
double weight(double X, double B) { return stored(ld(B) / (ld(X) * X + B)); }

// Branch intensity G after transmission through the bent crystal.
double branch_intensity(const Branch& br, const Geometry& g, const Model& m, double thickness) {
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

Model derive_model(const Geometry& g, const Parameters& p, const Complex& PSI_H) {
  Model m;
  // A1-A2: extinction length and the smallest radius the theory allows.
  const double N = stored(ld(std::sqrt(stored(ld(std::fabs(g.GAMMAH)) * g.GAMMA0))) * g.LAMBDA);
  const Complex D{stored(ld(g.POLFAC) * g.SQPSI.re * pi), stored(ld(g.POLFAC) * g.SQPSI.im * pi)};
  m.EXTLEN = extinction_length(N, D);
  m.RMIN = stored(2.0L * std::sin(g.TETAB) * m.EXTLEN / (ld(numeric::modulus(PSI_H)) * g.POLFAC));
  // A3-A4: pendellösung length, critical beta, angular scales.
  const double abs_CHIH = numeric::modulus(g.CHIH);
  m.PENDLEN = stored(ld(g.LAMBDA) * g.GAMMA0 / (ld(abs_CHIH) * g.POLFAC));
  m.BETAC = stored(ld(pi) / (2.0L * m.PENDLEN));
  const double sin_2TETAB = std::sin(stored(2.0L * g.TETAB));
  m.YSCALE = stored(ld(abs_CHIH) * g.POLFAC / (ld(sin_2TETAB) * std::sqrt(g.B)));
  m.KAPPA = stored(ld(g.CHIHI) / g.CHI0I);
  m.DTHETA0 = stored((1.0L + -1.0L / g.B) * g.CHI0R / (2.0L * sin_2TETAB));
  // A5: deformation parameter; sin(ALPHA_T) makes it 0 in the symmetric case.
  const double e = stored(2.0L * std::sin(g.ALPHA_T) * std::tan(g.TETAB) / (ld(abs_CHIH) * g.POLFAC * p.radius));
  const double c = stored(ld(std::cos(stored(2.0L * g.ALPHA_T))) + std::cos(stored(2.0L * g.TETAB)));
  const double poisson = stored((ld(p.poisson_ratio) + 1.0) / 2.0);
  m.BETA = stored((ld(c) * poisson + 1.0) * e);
  // A6: fraction of new wavefields; a BETA that is not a number takes the first branch.
  m.FRACT = m.BETA != 0.0 ? std::exp(stored(ld(pi) * -2.0 * m.BETAC / std::fabs(m.BETA))) : 0.0;
  return m;
}

void clear_curve(Curve& curve, std::int32_t NTOT) {
  for (std::int32_t k = 0; k <= NTOT && k < curve_capacity; ++k) {
    const auto i = static_cast<std::size_t>(k);
    curve.Reflectivity[i] = curve.c2[i] = curve.c3[i] = curve.c4[i] = 0.0;
  }
}

Row compute_point(Curve& curve, std::int32_t i, const Parameters& p, const Geometry& g, const Model& m) {
  const auto k = static_cast<std::size_t>(i - 1);
  // C1-C2: the grid advances from y_min by y_step, in either direction.
  const double Y = stored(ld(static_cast<double>(i - 1)) * p.y_step + p.y_min);
  curve.Y[k] = Y;
  curve.THETA_INC[k] = stored((ld(m.DTHETA0) + ld(Y) * m.YSCALE) * -1000.0);
  // C3: the same root serves both branches at each surface.
  const double root_in = std::sqrt(stored(ld(Y) * Y + g.B));
  const double Y_EXIT = stored(ld(Y) - ld(m.BETA) * p.thickness);
  const double root_out = std::sqrt(stored(ld(Y_EXIT) * Y_EXIT + g.B));
  const double XM_IN = stored(ld(Y) - root_in);
  const double XP_IN = stored(ld(Y) + root_in);
  const double XM_OUT = stored(ld(Y_EXIT) - root_out);
  const double XP_OUT = stored(ld(Y_EXIT) + root_out);
  const Branch minus{XM_IN, XM_OUT, weight(XM_IN, g.B), weight(XM_OUT, g.B)};
  const Branch plus{XP_IN, XP_OUT, weight(XP_IN, g.B), weight(XP_OUT, g.B)};
  // C5-C6: each branch only where its coordinates keep one sign through the crystal.
  if (ld(minus.X_IN) * minus.X_OUT > 0.0L) {
    const double G = branch_intensity(minus, g, m, p.thickness);
    curve.Reflectivity[k] = stored((1.0L - m.FRACT) * G);
    curve.c2[k] = stored(ld(m.FRACT) * G * minus.W_IN);
  }
  if (ld(plus.X_IN) * plus.X_OUT > 0.0L) {
    const double G = branch_intensity(plus, g, m, p.thickness);
    curve.c4[k] = stored((1.0L - m.FRACT) * G * plus.W_IN);
    curve.c3[k] = stored(ld(m.FRACT) * G);
  }
  // C7.
  const double theta = curve.THETA_INC[k];
  return {theta,
          stored(ld(theta) * g.B),
          stored(ld(theta) * 0.18 / pi),
          Y,
          curve.c4[k],
          curve.c3[k],
          curve.c2[k],
          curve.Reflectivity[k]};
}

}  // namespace run
