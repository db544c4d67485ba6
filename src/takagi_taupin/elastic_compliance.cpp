#include "takagi_taupin/elastic_compliance.h"

#include <algorithm>
#include <cmath>

namespace takagi_taupin {
namespace {

// The strain's transformation for Q (engineering shears, Voigt order): ε' = N ε, and as the
// strain energy is the same in both frames, S' = N S Nᵀ. The same as rotating s_ijkl index by
// index, in a tenth of the work: the held plate's rotation by ψ is done at every angle point.
using Strain = std::array<std::array<double, 6>, 6>;

Strain strain_transformation(const Axes& Q) {
  constexpr int first[6] = {0, 1, 2, 1, 0, 0}, second[6] = {0, 1, 2, 2, 2, 1};  // Voigt m ↔ (i, j)
  Strain N{};
  for (int m = 0; m < 6; ++m) {
    const int i = first[m], j = second[m];
    for (int n = 0; n < 6; ++n) {
      const int p = first[n], q = second[n];
      // ε'_ij = Σ Q_ip Q_jq ε_pq, where a shear's ε_pq = ε_qp = γ/2, and γ' = 2 ε'_ij.
      const double v = p == q ? Q[i][p] * Q[j][p] : (Q[i][p] * Q[j][q] + Q[i][q] * Q[j][p]) / 2.0;
      N[m][n] = m >= 3 ? 2.0 * v : v;
    }
  }
  return N;
}

std::array<double, 3> unit(const Indices& v) {
  const double x = v[0], y = v[1], z = v[2];
  const double n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

std::string text_of(const Indices& v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

}  // namespace

Compliance cubic_compliance(double C11, double C12, double C44) {
  const double denominator = (C11 - C12) * (C11 + 2.0 * C12);
  const double S11 = (C11 + C12) / denominator, S12 = -C12 / denominator, S44 = 1.0 / C44;
  Compliance S{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) S[i][j] = i == j ? S11 : S12;
    S[i + 3][i + 3] = S44;
  }
  return S;
}

Compliance isotropic_compliance(double nu) {
  Compliance S{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) S[i][j] = i == j ? 1.0 : -nu;
    S[i + 3][i + 3] = 2.0 * (1.0 + nu);
  }
  return S;
}

std::string compliance_error(const Compliance& S) {
  double scale = 0.0;
  for (const auto& row : S)
    for (double v : row) {
      if (!std::isfinite(v)) return "the compliance must be finite";
      scale = std::max(scale, std::fabs(v));
    }
  // Cholesky: every pivot positive.
  Compliance L{};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j <= i; ++j) {
      if (std::fabs(S[i][j] - S[j][i]) > 1e-12 * scale) return "the compliance must be symmetric";
      double sum = S[i][j];
      for (int k = 0; k < j; ++k) sum -= L[i][k] * L[j][k];
      if (i == j) {
        if (!(sum > 0.0)) return "the compliance must be positive definite (a stable elastic body)";
        L[i][i] = std::sqrt(sum);
      } else {
        L[i][j] = sum / L[j][j];
      }
    }
  }
  return {};
}

std::string orientation_error(const Indices& h, const Indices& u) {
  if (h == Indices{0, 0, 0}) return "the reflection (0 0 0) has no direction";
  if (u == Indices{0, 0, 0}) return "the bending axis [0 0 0] has no direction";
  // Integers: the test is exact (64-bit, so no index of a real reflection overflows it).
  const long long dot = 1LL * h[0] * u[0] + 1LL * h[1] * u[1] + 1LL * h[2] * u[2];
  if (dot != 0)
    return "the bending axis [" + text_of(u) + "] is not perpendicular to the reflection (" + text_of(h) +
           "): h u + k v + l w = " + std::to_string(dot) + ", it must be 0";
  return {};
}

Axes lab_axes(const Indices& reflection, const Indices& bending_axis, double alpha) {
  const auto h = unit(reflection), y = unit(bending_axis);
  const std::array<double, 3> e = {h[1] * y[2] - h[2] * y[1], h[2] * y[0] - h[0] * y[2], h[0] * y[1] - h[1] * y[0]};
  const double sa = std::sin(alpha), ca = std::cos(alpha);
  Axes Q{};
  for (int i = 0; i < 3; ++i) {
    Q[0][i] = sa * h[i] + ca * e[i];
    Q[1][i] = y[i];
    Q[2][i] = -ca * h[i] + sa * e[i];
  }
  return Q;
}

Compliance rotated(const Compliance& S, const Axes& Q) {
  const Strain N = strain_transformation(Q);
  Compliance NS{};
  for (int m = 0; m < 6; ++m)
    for (int n = 0; n < 6; ++n) {
      double sum = 0.0;
      for (int k = 0; k < 6; ++k) sum += N[m][k] * S[k][n];
      NS[m][n] = sum;
    }
  Compliance R{};
  for (int m = 0; m < 6; ++m)
    for (int n = m; n < 6; ++n) {
      double sum = 0.0;
      for (int k = 0; k < 6; ++k) sum += NS[m][k] * N[n][k];
      R[m][n] = R[n][m] = sum;  // symmetric to rounding: keep it exactly so
    }
  return R;
}

double young_modulus_x(const Compliance& lab) { return 1.0 / lab[0][0]; }
double poisson_ratio_xy(const Compliance& lab) { return -lab[0][1] / lab[0][0]; }

}  // namespace takagi_taupin
