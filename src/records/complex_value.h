#pragma once
// A complex quantity as the run stores it: two doubles, real part first.

namespace records {

struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

}  // namespace records
