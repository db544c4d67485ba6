#pragma once
// Records read and write complex values of the computations' own type.
#include "numeric/complex.h"

namespace records {

using numeric::Complex;

}  // namespace records
