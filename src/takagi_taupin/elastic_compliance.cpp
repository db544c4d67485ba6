#include "takagi_taupin/elastic_compliance.h"

#include <algorithm>
#include <charconv>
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

Direction real(const Indices& v) { return {double(v[0]), double(v[1]), double(v[2])}; }

double dot(const Direction& a, const Direction& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The direction scaled by a power of two to a largest component in [1, 2): exact, so that an
// axis of components near 1e-300 or 1e300 is the same direction as [1 -1 0], and its squares
// neither underflow nor overflow.
Direction scaled(const Direction& v) {
  const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (!(largest > 0.0) || !std::isfinite(largest)) return v;
  const int e = std::ilogb(largest);
  return {std::scalbn(v[0], -e), std::scalbn(v[1], -e), std::scalbn(v[2], -e)};
}

Direction unit(const Direction& v) {
  const Direction w = scaled(v);  // the same bits as v / |v| wherever |v|² is a normal number
  const double n = std::sqrt(dot(w, w));
  return {w[0] / n, w[1] / n, w[2] / n};
}

Direction cross(const Direction& a, const Direction& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::string text_of(const Indices& v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

// Whole components as integers, others to 6 digits: [1 -1 0], [0.707107 -0.707107 0].
std::string text_of(const Direction& v) {
  std::string out;
  for (double c : v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, c + 0.0, std::chars_format::general, 6).ptr;
    out += (out.empty() ? "" : " ") + std::string(text, end);
  }
  return out;
}

bool whole(const Direction& v) {
  return std::all_of(v.begin(), v.end(), [](double c) { return std::trunc(c) == c && std::fabs(c) < 1e9; });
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

std::string orientation_error(const Indices& h, const Direction& u) {
  if (h == Indices{0, 0, 0}) return "the reflection (0 0 0) has no direction";
  if (!std::all_of(u.begin(), u.end(), [](double c) { return std::isfinite(c); }))
    return "the bending axis [" + text_of(u) + "] must be finite";
  if (u == Direction{0, 0, 0}) return "the bending axis [0 0 0] has no direction";
  const auto refused = [&](const std::string& value) {
    return "the bending axis [" + text_of(u) + "] is not perpendicular to the reflection (" + text_of(h) +
           "): h u + k v + l w = " + value + ", it must be 0";
  };
  if (whole(u)) {
    // Integers: the test is exact (64-bit, so no index of a real reflection overflows it).
    const long long product =
        1LL * h[0] * (long long)u[0] + 1LL * h[1] * (long long)u[1] + 1LL * h[2] * (long long)u[2];
    return product == 0 ? std::string{} : refused(std::to_string(product));
  }
  // A turned axis is perpendicular to rounding: some 1e-16 of |h| |u|.
  const Direction w = scaled(u);
  const double product = dot(real(h), w);
  if (!(std::fabs(product) <= 1e-9 * std::sqrt(dot(real(h), real(h)) * dot(w, w)))) {
    char text[32];
    return refused(
        std::string(text, std::to_chars(text, text + sizeof text, product, std::chars_format::general, 6).ptr));
  }
  return {};
}

Axes lab_axes(const Indices& reflection, const Direction& bending_axis, double alpha) {
  const Direction h = unit(real(reflection)), y = unit(bending_axis);
  const Direction e = cross(h, y);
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

Direction rotated_about_reflection(const Indices& reflection, const Direction& u, double angle) {
  if (angle == 0.0) return u;
  const Direction h = unit(real(reflection)), turned = cross(h, u);
  const double c = std::cos(angle), s = std::sin(angle);
  return {u[0] * c + turned[0] * s, u[1] * c + turned[1] * s, u[2] * c + turned[2] * s};
}

double young_modulus_x(const Compliance& lab) { return 1.0 / lab[0][0]; }
double poisson_ratio_xy(const Compliance& lab) { return -lab[0][1] / lab[0][0]; }

}  // namespace takagi_taupin
