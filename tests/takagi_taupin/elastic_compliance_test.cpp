// The compliance of a cubic crystal in the plate's frame: silicon's moduli and Poisson ratios
// in known directions, the frame itself, and what is refused.
#include "takagi_taupin/elastic_compliance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace takagi_taupin {
namespace {

// CRC Handbook, 82nd ed.: silicon's C11, C12, C44 in GPa.
const Compliance silicon = cubic_compliance(165.78, 63.94, 79.62);

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Hopcroft, Nix & Kenny (2010) give the same to their rounding.
TEST(ElasticCompliance, SiliconModuliAndPoissonRatiosInKnownDirections) {
  // along_x holds the reflection's indices and along_y the bending axis. The two numbers are what
  // the rotated body should give for E along x and -S12/S11.
  struct Case {
    Indices along_x;
    Direction along_y;
    double young_GPa, poisson;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, 130.2, 0.278},
      {{1, 1, 0}, {1, -1, 0}, 169.2, 0.062},
      {{1, 1, 0}, {0, 0, 1}, 169.2, 0.362},
      {{1, 1, 1}, {1, -1, 0}, 187.9, 0.180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.along_x[0] << c.along_x[1] << c.along_x[2]);
    // At α = 90° the reflection lies along x.
    const Compliance lab = rotated(silicon, lab_axes(c.along_x, c.along_y, radians(90)));
    std::printf("x [%d %d %d], y [%g %g %g]: E %.2f GPa, -S12/S11 %.4f\n", c.along_x[0], c.along_x[1], c.along_x[2],
                c.along_y[0], c.along_y[1], c.along_y[2], young_modulus_x(lab), poisson_ratio_xy(lab));
    // The modulus is compared as a ratio, so the tolerance is one part in a thousand for each row.
    // For [1 0 0], S11 = 229.72 / (101.84 · 293.66) = 0.0076813 per GPa, so E = 130.19 against
    // 130.2.
    EXPECT_NEAR(young_modulus_x(lab) / c.young_GPa, 1.0, 1e-3);
    // The note's values have three decimals.
    EXPECT_NEAR(poisson_ratio_xy(lab), c.poisson, 5e-4);
  }
}

TEST(ElasticCompliance, FrameOfSilicon111AboutOneMinusOneZero) {
  // Only direction is divided by its length, so a result of 1 means parallel when v is itself a
  // unit vector.
  const auto along = [](const std::array<double, 3>& v, const std::array<double, 3>& direction) {
    const double n = std::hypot(direction[0], direction[1], direction[2]);
    return v[0] * direction[0] / n + v[1] * direction[1] / n + v[2] * direction[2] / n;  // cosine
  };
  // With x̂ on [1 1 1] and ŷ on [1 −1 0], a right-handed frame leaves one choice for ẑ: their
  // cross product is [1 1 −2].
  const Axes symmetric = lab_axes({1, 1, 1}, {1, -1, 0}, radians(90));
  EXPECT_NEAR(along(symmetric[0], {1, 1, 1}), 1.0, 1e-15);
  EXPECT_NEAR(along(symmetric[1], {1, -1, 0}), 1.0, 1e-15);
  EXPECT_NEAR(along(symmetric[2], {1, 1, -2}), 1.0, 1e-15);
  // As PyTTE's header prints its frame for the same setting (four decimals).
  const Axes asymmetric = lab_axes({1, 1, 1}, {1, -1, 0}, radians(63.78));
  // A ratio of components needs no normalizing, and 5e-5 is half a unit in the fourth decimal.
  EXPECT_NEAR(asymmetric[0][2] / asymmetric[0][0], 0.2251, 5e-5);
  // x̂ is perpendicular to [1 −1 0], so its first two components must be equal at every asymmetry.
  EXPECT_NEAR(asymmetric[0][1], asymmetric[0][0], 1e-15);
  EXPECT_NEAR(along(asymmetric[1], {1, -1, 0}), 1.0, 1e-15);
  EXPECT_NEAR(asymmetric[2][0] / -asymmetric[2][2], 0.1126, 5e-5);
  // The ratio above stays the same if ẑ is reversed, so this line settles its sense.
  EXPECT_GT(-asymmetric[2][2], 0.98);
  // The reflection is sin φ x̂ + cos φ ẑ with φ = 180° − α.
  const double phi = radians(180 - 63.78);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(std::sin(phi) * asymmetric[0][i] + std::cos(phi) * asymmetric[2][i], 1 / std::sqrt(3.0), 1e-15);
}

// Orthonormal rows alone would also admit a mirrored frame, so the cross product is checked
// component by component as well.
TEST(ElasticCompliance, AnyFrameIsRightHandedAndOrthonormal) {
  // The pair shares no simple symmetry but is still perpendicular, as a frame needs: 3·1 − 1·5 +
  // 2·1 = 0.
  const Axes Q = lab_axes({3, -1, 2}, {1, 5, 1}, radians(71.3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(Q[i][0] * Q[j][0] + Q[i][1] * Q[j][1] + Q[i][2] * Q[j][2], i == j ? 1.0 : 0.0, 1e-15);
  // x̂ × ŷ = ẑ
  EXPECT_NEAR(Q[0][1] * Q[1][2] - Q[0][2] * Q[1][1], Q[2][0], 1e-15);
  EXPECT_NEAR(Q[0][2] * Q[1][0] - Q[0][0] * Q[1][2], Q[2][1], 1e-15);
  EXPECT_NEAR(Q[0][0] * Q[1][1] - Q[0][1] * Q[1][0], Q[2][2], 1e-15);
}

// The rotation as the tensor law reads: S_mn = (2 − δij)(2 − δkl) s_ijkl, s'_ijkl = Σ Q_ip Q_jq Q_kr Q_ls s_pqrs.
Compliance rotated_as_a_tensor(const Compliance& S, const Axes& Q) {
  // Maps a symmetric index pair to its Voigt row: equal indices give 0 to 2, then 23, 13 and 12
  // give 3, 4 and 5.
  constexpr int voigt[3][3] = {{0, 5, 4}, {5, 1, 3}, {4, 3, 2}};
  // The factor is 1 for two normal pairs, 2 when one pair is a shear and 4 when both are, so
  // S[3][3] holds 4 s_2323.
  const auto factor = [](int i, int j, int k, int l) { return (i == j ? 1.0 : 2.0) * (k == l ? 1.0 : 2.0); };
  double s[3][3][3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) s[i][j][k][l] = S[voigt[i][j]][voigt[k][l]] / factor(i, j, k, l);
  Compliance R{};
  // A shear pair is visited as ij and as ji, so R[3][3] is written four times. The tensor's
  // symmetry makes those values equal to rounding, and it does not matter which write comes last.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) {
          double sum = 0;
          for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
              for (int r = 0; r < 3; ++r)
                for (int u = 0; u < 3; ++u) sum += Q[i][p] * Q[j][q] * Q[k][r] * Q[l][u] * s[p][q][r][u];
          R[voigt[i][j]][voigt[k][l]] = sum * factor(i, j, k, l);
        }
  return R;
}

TEST(ElasticCompliance, RotationIsTheTensorLawForAnyBody) {
  Compliance triclinic{};  // every entry its own, symmetric
  // Only n ≥ m is computed and then mirrored, which keeps the matrix symmetric: [0][1] and [1][0]
  // are both 0.37 − 0.21 = 0.16.
  for (int m = 0; m < 6; ++m)
    for (int n = m; n < 6; ++n)
      triclinic[m][n] = triclinic[n][m] = (m == n ? 10.0 : 0.0) + 0.37 * (m + 1) - 0.21 * n * n;
  const Axes Q = lab_axes({3, -1, 2}, {1, 5, 1}, radians(71.3));
  // Both routes get the same body and frame, so a misplaced shear factor or a transposed Q in one
  // of them shows up as a difference.
  const Compliance fast = rotated(triclinic, Q), law = rotated_as_a_tensor(triclinic, Q);
  for (int m = 0; m < 6; ++m)
    for (int n = 0; n < 6; ++n) EXPECT_NEAR(fast[m][n], law[m][n], 1e-13) << m << n;
}

TEST(ElasticCompliance, RotationKeepsTheIsotropicBodyAndReturnsTheCubeOnTheCubeAxes) {
  const Compliance iso = isotropic_compliance(0.3);
  const Compliance turned = rotated(iso, lab_axes({3, -1, 2}, {1, 5, 1}, radians(71.3)));
  // Here x̂, ŷ and ẑ fall on the cube's own axes, so Q is the identity to rounding and the entries
  // must come back unchanged.
  const Compliance same = rotated(silicon, lab_axes({1, 0, 0}, {0, 1, 0}, radians(90)));
  for (int m = 0; m < 6; ++m)
    for (int n = 0; n < 6; ++n) {
      EXPECT_NEAR(turned[m][n], iso[m][n], 1e-14) << m << n;
      // Silicon's entries are about 0.01 per GPa or less, so the absolute tolerance has to be far
      // smaller than one for entries near 1.
      EXPECT_NEAR(same[m][n], silicon[m][n], 1e-18) << m << n;
    }
}

TEST(ElasticCompliance, RefusesAnAxisNotPerpendicularAndABodyThatCannotBe) {
  EXPECT_EQ(orientation_error({1, 1, 1}, {1, -1, 0}), "");
  EXPECT_EQ(
      orientation_error({1, 1, 1}, {1, 1, 0}),
      "the bending axis [1 1 0] is not perpendicular to the reflection (1 1 1): h u + k v + l w = 2, it must be 0");
  // A zero vector has a zero product with anything, so the perpendicularity condition alone would
  // let these two through.
  EXPECT_NE(orientation_error({0, 0, 0}, {1, 0, 0}), "");
  EXPECT_NE(orientation_error({1, 0, 0}, {0, 0, 0}), "");
  EXPECT_EQ(compliance_error(silicon), "");
  Compliance unstable = silicon;
  // In a cubic body this shear is coupled to nothing else, so a negative diagonal entry alone
  // makes its strain energy negative.
  unstable[3][3] = -unstable[3][3];
  EXPECT_NE(compliance_error(unstable).find("positive definite"), std::string::npos);
  Compliance lopsided = silicon;
  // Its mirror entry [4][0] stays zero, so the two halves disagree.
  lopsided[0][4] = 1e-3;
  EXPECT_NE(compliance_error(lopsided).find("symmetric"), std::string::npos);
  Compliance broken = silicon;
  // Comparisons with NaN are false, so the message must name finiteness rather than symmetry or
  // definiteness.
  broken[2][2] = NAN;
  EXPECT_NE(compliance_error(broken).find("finite"), std::string::npos);
}

}  // namespace
}  // namespace takagi_taupin
