#include "records/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "records/scientific_text.h"

namespace records::detail {
namespace {

char* put(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_zeros(int count, char* out) {
  for (; count > 0; --count) *out++ = '0';
  return out;
}

// Writes at most max_real_text characters.
char* put_real(double value, char* out) {
  if (std::isnan(value)) return put("NaN", out);
  if (std::isinf(value)) return put(value < 0 ? "-Inf" : "+Inf", out);
  if (std::signbit(value)) *out++ = '-';

  // 1. Shortest digits that read back as the same double, as d[.ddd]e±xx.
  //    Among them to_chars takes the one nearest the exact value; a tie
  //    between two cannot arise for a binary double.
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  const auto [e, exponent] = scientific_tail(end);
  char digits[20];
  digits[0] = sci[0];
  int n = 1;
  for (const char* p = sci + 2; p < e; ++p)  // after the point, if there is one
    if (n < static_cast<int>(sizeof digits)) digits[n++] = *p;
  const std::string_view all(digits, static_cast<std::size_t>(n));

  // 2. Layout by the decimal exponent of the first digit.
  if (exponent >= 0 && exponent <= 6) {
    auto whole = static_cast<std::size_t>(exponent + 1);
    if (whole < all.size()) {
      out = put(all.substr(0, whole), out);
      *out++ = '.';
      return put(all.substr(whole), out);
    }
    out = put(all, out);
    out = put_zeros(exponent + 1 - n, out);
    *out++ = '.';
    return out;
  }
  if (exponent >= -6 && exponent <= -1) {
    out = put("0.", out);
    out = put_zeros(-exponent - 1, out);
    return put(all, out);
  }
  *out++ = all[0];
  *out++ = '.';
  out = put(all.substr(1), out);
  *out++ = 'E';
  *out++ = exponent > 0 ? '+' : '-';
  return std::to_chars(out, out + 3, exponent > 0 ? exponent : -exponent).ptr;
}

}  // namespace

NumberText integer_text(std::int32_t value) {
  NumberText text;
  char* end = std::to_chars(text.chars.data(), text.chars.data() + text.chars.size(), value).ptr;
  text.size = static_cast<std::size_t>(end - text.chars.data());
  return text;
}

NumberText real_text(double value) {
  NumberText text;
  text.size = static_cast<std::size_t>(put_real(value, text.chars.data()) - text.chars.data());
  return text;
}

NumberText complex_text(Complex value) {
  NumberText text;
  char* out = text.chars.data();
  *out++ = '(';
  out = put_real(value.re, out);
  *out++ = ',';
  out = put_real(value.im, out);
  *out++ = ')';
  text.size = static_cast<std::size_t>(out - text.chars.data());
  return text;
}

}  // namespace records::detail
