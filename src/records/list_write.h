#pragma once
// Free-form and formatted output records.
//
//   records::write_list(12, {"Y min: ", y_min});
//   records::write_formatted(10, "(1x,8(1pe13.6,1x))", {a, b, c, d, e, f, g, h});
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "records/complex_value.h"
#include "records/outcome.h"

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

Outcome write_list(int unit, std::initializer_list<OutItem> items, Handles handled = Handles::none,
                   Where where = Where::current());

Outcome write_formatted(int unit, std::string_view format, std::initializer_list<OutItem> items,
                        Handles handled = Handles::none, Where where = Where::current());

}  // namespace records
