/*
 * Complex product, modulus and principal root, with sums and products formed in ld and narrowed
 * through stored.
 */
#include "numeric/complex.h"

#include <cmath>

#include "numeric/extended.h"

namespace numeric {

Complex multiply(const Complex& z, const Complex& w) {
  const double re = stored(ld(z.re) * w.re - ld(z.im) * w.im);
  const double im = stored(ld(z.re) * w.im + ld(z.im) * w.re);
  return {re, im};
}

double modulus(const Complex& z) { return std::hypot(z.re, z.im); }

Complex principal_sqrt(const Complex& z) {
  const double x = z.re;
  const double y = z.im;
  const double m = modulus(z);
  // Otherwise t would be 0 and divide below.
  if (m == 0.0) return {0.0, 0.0};
  if (x > 0.0) {
    const double t = std::sqrt(stored((ld(m) + x) / 2));
    return {t, stored(ld(y) / (ld(2) * t))};
  }
  // With x <= 0, m - x cannot cancel; -4+0i gives t = 2 and root 2i, -2i for y = -0.0.
  const double t = std::sqrt(stored((ld(m) - x) / 2));
  return {stored(std::fabs(ld(y)) / (ld(2) * t)), std::copysign(t, y)};
}

}  // namespace numeric
