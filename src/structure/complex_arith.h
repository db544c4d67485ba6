#pragma once
// Complex arithmetic written out by its formulas, so that every part is
// rounded exactly once, when it is stored.
#include "records/complex_value.h"

namespace structure {

using records::Complex;

// (a + ib)(c + id) = (ac - bd) + i(ad + bc)
Complex multiply(const Complex& z, const Complex& w);
// Principal square root: non-negative real part, imaginary part with the sign of Im z.
Complex principal_sqrt(const Complex& z);
// |z|
double modulus(const Complex& z);

}  // namespace structure
