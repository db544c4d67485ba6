#pragma once
// The Ew.d field of formatted writes and the rounding it rests on: the exact
// value of a double rounded to a number of significant digits.
namespace records::detail {

inline constexpr int max_field_width = 255;

// The exact value of `magnitude` (finite, not negative) rounded to `count`
// significant digits (1 to max_field_width), ties to the even digit: the digits
// go to digits[0, count) and the decimal exponent of the first is returned.
// Zero gives zeros and exponent 0.
int rounded_digits(double magnitude, int count, char* digits);

// Ew.d of value under scale factor `scale`, right-justified in field[0, width).
// False when the text needs more than `width` characters or the scale factor
// does not suit d.
bool write_e_field(double value, int width, int digits, int scale, char* field);

}  // namespace records::detail
