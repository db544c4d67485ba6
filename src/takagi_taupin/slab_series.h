#pragma once
// The power series of one slab step (propagator.cpp), shared by the step of one angle and
// the step of several side by side (propagator_lanes.cpp), which must sum them alike.
#include <array>
#include <cstddef>

namespace takagi_taupin::series {

// Taylor coefficients in x² of the three slab integrals; the series serves |x²| ≤ 1, where
// the closed forms lose digits to cancellation. Exact rationals rounded to double.
inline constexpr std::array<double, 12> first = {
    0.083333333333333329,   0.0083333333333333332,  0.00029761904761904765, 5.5114638447971785e-06,
    6.2630270963604294e-08, 4.8177131510464843e-10, 2.6765073061369357e-12, 1.1245829017382082e-14,
    3.6992858609809484e-17, 9.7864705316956307e-20, 2.1274935938468763e-22, 3.8681701706306839e-25};
inline constexpr std::array<double, 12> second = {
    0.0083333333333333332,  0.0035714285714285713,  0.00044091710758377423, 2.8058361391694725e-05,
    1.11000111000111e-06,   3.0148178296326447e-08, 5.9881790351756111e-10, 9.0913649319467789e-12,
    1.0903224257008483e-13, 1.0596483932642515e-15, 8.517747850162404e-18,  5.7586184760063283e-20};
inline constexpr std::array<double, 12> third = {0.001488095238095238,   0.00021219135802469136, 1.3903920153920154e-05,
                                                 5.5379612671279339e-07, 1.5066059626244813e-08, 2.9936959135721976e-10,
                                                 4.5455344945389501e-12, 5.4515680893868483e-14, 5.298231328853288e-16,
                                                 4.2588717975876081e-18, 2.8793088798392597e-20, 1.660309738646441e-22};

// Terms a series needs at |y|² = norm: what it leaves out stays below 1e-16 of its sum.
inline std::size_t terms_for(double norm) { return norm < 1e-8 ? 4 : norm < 1e-4 ? 6 : norm < 1e-2 ? 9 : 12; }

// cosh √y and sinh √y / √y: the series up to |y|² = 1e-2, the closed form beyond, whose
// exponential and trigonometric parts cost less than twelve complex products and lose no more
// than a couple of bits there (|√y| ≥ 0.3).
inline constexpr double cosh_sinhc_series_limit = 1e-2;

// 1/(2n)! and 1/(2n+1)!.
inline constexpr std::array<double, 12> cosh = [] {
  std::array<double, 12> a{};
  double f = 1.0;
  for (std::size_t n = 0; n < a.size(); ++n) {
    a[n] = 1.0 / f;
    f *= double((2 * n + 1) * (2 * n + 2));
  }
  return a;
}();
inline constexpr std::array<double, 12> sinhc = [] {
  std::array<double, 12> a{};
  double f = 1.0;
  for (std::size_t n = 0; n < a.size(); ++n) {
    a[n] = 1.0 / f;
    f *= double((2 * n + 2) * (2 * n + 3));
  }
  return a;
}();

// The same series in x² where y = x²/4: coefficients scaled by 4⁻ⁿ.
constexpr std::array<double, 12> quarter(const std::array<double, 12>& a) {
  std::array<double, 12> q{};
  double scale = 1.0;
  for (std::size_t n = 0; n < a.size(); ++n, scale /= 4.0) q[n] = a[n] * scale;
  return q;
}
inline constexpr std::array<double, 12> cosh_in_x2 = quarter(cosh);
inline constexpr std::array<double, 12> sinhc_in_x2 = quarter(sinhc);

}  // namespace takagi_taupin::series
