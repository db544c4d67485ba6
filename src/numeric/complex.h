#pragma once
// A complex quantity as the computations store it, two doubles, real part
// first, and the arithmetic written out by its formulas, so that every part
// is rounded exactly once, when it is stored.

namespace numeric {

struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

// (a + ib)(c + id) = (ac - bd) + i(ad + bc)
Complex multiply(const Complex& z, const Complex& w);
// Principal square root: non-negative real part, imaginary part with the sign of Im z.
Complex principal_sqrt(const Complex& z);
// |z|
double modulus(const Complex& z);

}  // namespace numeric
