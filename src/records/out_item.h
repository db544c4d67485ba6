#pragma once
// One item of an output record, as the writers and the formatters below them take it.
#include <cstdint>
#include <string_view>

#include "records/complex_value.h"

namespace records {

// One item of an output list: a text, a 32-bit integer, a double or a complex.
class OutItem {
 public:
  enum class Kind : unsigned char { text, integer, real, complex };
  OutItem(std::string_view text) : kind_(Kind::text), text_(text) {}
  OutItem(const char* text) : kind_(Kind::text), text_(text) {}
  OutItem(std::int32_t value) : kind_(Kind::integer), integer_(value) {}
  OutItem(double value) : kind_(Kind::real), real_(value) {}
  OutItem(Complex value) : kind_(Kind::complex), complex_(value) {}

  Kind kind() const noexcept { return kind_; }
  std::string_view text() const noexcept { return text_; }
  std::int32_t integer() const noexcept { return integer_; }
  double real() const noexcept { return real_; }
  Complex complex() const noexcept { return complex_; }

 private:
  Kind kind_;
  std::string_view text_{};
  std::int32_t integer_ = 0;
  double real_ = 0.0;
  Complex complex_{};
};

}  // namespace records
