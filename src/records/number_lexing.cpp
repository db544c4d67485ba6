#include "records/number_lexing.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "records/input_messages.h"

namespace records::lexing {
namespace {

namespace msg = input_messages;

constexpr std::uint32_t max_integer = std::numeric_limits<std::int32_t>::max();
// Longest number text rewritten on the stack; longer ones are rare enough to allocate.
constexpr std::size_t short_number = 64;

enum class Shape : unsigned char { digits, infinity, nan };

struct RealText {
  bool well_formed = false;
  Shape shape = Shape::digits;
  const char* end = nullptr;  // first character that cannot continue the number
  double value = 0.0;
};

RealText scan_word(const char* p, const char* end, bool negative) {
  RealText t;
  const bool infinity = lower(*p) == 'i';
  const std::string_view word = infinity ? "infinity" : "nan";
  std::size_t n = 0;
  while (p + n < end && n < word.size() && lower(p[n]) == word[n]) ++n;
  t.end = p + n;
  if (infinity) {
    t.shape = Shape::infinity;
    t.well_formed = n == 3 || n == 8;
    t.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  } else {
    t.shape = Shape::nan;
    t.well_formed = n == 3;
    t.value = std::numeric_limits<double>::quiet_NaN();
  }
  return t;
}

// from_chars leaves a value out of the double range to the caller: beyond it
// the value is infinite, below it zero. Which one follows from the decimal
// exponent of the leading digit, since the two ranges are far apart.
double out_of_range(bool negative, const char* mantissa, const char* mantissa_end, const char* exponent,
                    const char* end) {
  const char* point = std::find(mantissa, mantissa_end, '.');
  const char* lead = mantissa;
  while (lead < mantissa_end && (*lead == '0' || *lead == '.')) ++lead;
  long long scale = lead < point ? point - lead - 1 : -(lead - point);
  constexpr int cap = 1 << 30;  // far beyond any double, and safe to add
  int power = 0;
  if (exponent != nullptr) {
    const char* digits = is_sign(*exponent) ? exponent + 1 : exponent;
    if (std::from_chars(digits, end, power).ec != std::errc{}) power = cap;
    if (*exponent == '-') power = -power;
  }
  const double magnitude = scale + power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// A real as free-form input writes it: optional sign, digits with at most one
// point, an exponent (e, E, d, D with optional sign, or a sign alone) with at
// least one digit; or the words Inf, Infinity, NaN. Stops at the first
// character that cannot continue it.
RealText scan_real(const char* p, const char* end) {
  RealText t;
  const char* q = p;
  bool negative = false;
  if (q < end && is_sign(*q)) negative = *q++ == '-';
  if (q < end && (lower(*q) == 'i' || lower(*q) == 'n')) return scan_word(q, end, negative);

  const char* mantissa = q;
  bool point = false;
  bool digits = false;
  for (; q < end; ++q) {
    if (is_digit(*q)) {
      digits = true;
    } else if (*q == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const char* mantissa_end = q;
  t.end = q;
  if (!digits || (q < end && *q == '.')) return t;

  // exponent points at what follows the letter: a sign or the first digit.
  const char* exponent = nullptr;
  bool letter_e = false;
  if (q < end && (lower(*q) == 'e' || lower(*q) == 'd')) {
    letter_e = lower(*q) == 'e';
    exponent = ++q;
    if (q < end && is_sign(*q)) ++q;
  } else if (q < end && is_sign(*q)) {
    exponent = q++;
  }
  if (exponent != nullptr) {
    const char* first = q;
    while (q < end && is_digit(*q)) ++q;
    t.end = q;
    if (q == first) return t;
  }

  // from_chars takes no leading plus and knows only e as exponent letter.
  std::from_chars_result r{};
  double value = 0.0;
  if (exponent == nullptr || letter_e) {
    r = std::from_chars(negative ? p : mantissa, q, value);
    if (r.ptr != q && r.ec == std::errc{}) return t;
  } else {
    const std::size_t length = (negative ? 1 : 0) + static_cast<std::size_t>(mantissa_end - mantissa) + 1 +
                               static_cast<std::size_t>(q - exponent);
    char local[short_number];
    std::string spill;
    char* text = local;
    if (length > short_number) {
      spill.resize(length);
      text = spill.data();
    }
    char* w = text;
    if (negative) *w++ = '-';
    w = std::copy(mantissa, mantissa_end, w);
    *w++ = 'e';
    w = std::copy(exponent, q, w);
    r = std::from_chars(text, w, value);
    if (r.ptr != w && r.ec == std::errc{}) return t;
  }
  if (r.ec == std::errc::result_out_of_range) {
    value = out_of_range(negative, mantissa, mantissa_end, exponent, q);
  } else if (r.ec != std::errc{}) {
    return t;
  }
  t.well_formed = true;
  t.value = value;
  return t;
}

// Most numbers are plain decimals that from_chars takes whole, up to a
// separator; only the others need the full scan.
bool plain_decimal(const char* p, const char* end, Lexed<double>& out) {
  const char* start = p;  // from_chars takes a minus but no plus
  if (start < end && *start == '+') ++start;
  const char* lead = start;
  if (start == p && lead < end && *lead == '-') ++lead;
  if (lead == end || !(is_digit(*lead) || *lead == '.')) return false;
  auto [stop, ec] = std::from_chars(start, end, out.value);
  if (ec != std::errc{} || (stop != end && !is_separator(*stop))) return false;
  out.end = stop;
  return true;
}

}  // namespace

Lexed<std::int32_t> lex_integer(const char* p, const char* end) {
  Lexed<std::int32_t> out;
  out.end = p;
  const char* q = p;
  bool negative = false;
  if (q < end && is_sign(*q)) negative = *q++ == '-';
  const char* digits = q;
  while (q < end && is_digit(*q)) ++q;
  if (q == digits || (q < end && !is_separator(*q))) {
    out.fault = msg::bad_integer;
    return out;
  }
  std::uint32_t magnitude = 0;
  if (std::from_chars(digits, q, magnitude).ec != std::errc{} || magnitude > max_integer) {
    out.fault = msg::integer_overflow;
    return out;
  }
  const auto signed_magnitude = static_cast<std::int32_t>(magnitude);
  out.value = negative ? -signed_magnitude : signed_magnitude;
  out.end = q;
  return out;
}

Lexed<double> lex_real(const char* p, const char* end) {
  Lexed<double> out;
  if (plain_decimal(p, end, out)) return out;
  out = {p, {}, 0.0};
  const RealText t = scan_real(p, end);
  if (!t.well_formed || (t.end < end && !is_separator(*t.end))) {
    switch (t.shape) {
      case Shape::infinity:
        out.fault = msg::bad_infinity;
        break;
      case Shape::nan:
        out.fault = msg::bad_nan;
        break;
      case Shape::digits:
        out.fault = msg::bad_real;
        break;
    }
    return out;
  }
  out.value = t.value;
  out.end = t.end;
  return out;
}

Lexed<double> lex_complex_part(const char* p, const char* end) {
  const RealText t = scan_real(p, end);
  if (!t.well_formed) return {p, msg::bad_part, 0.0};
  return {t.end, {}, t.value};
}

}  // namespace records::lexing
