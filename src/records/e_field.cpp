#include "records/e_field.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "records/scientific_text.h"

namespace records::detail {
namespace {

bool justify(std::string_view text, int width, char* field) {
  auto size = static_cast<int>(text.size());
  if (size > width) return false;
  std::memset(field, ' ', static_cast<std::size_t>(width - size));
  std::memcpy(field + (width - size), text.data(), text.size());
  return true;
}

// The mantissa of a usual field is 8 to 16 characters: copied without a call.
void copy_short(char* to, const char* from, std::size_t size) {
  if (size < 8 || size > 16) {
    std::memcpy(to, from, size);
    return;
  }
  std::memcpy(to, from, 8);
  std::memcpy(to + size - 8, from + size - 8, 8);
}

// Rounded digits are kept as to_chars writes them, "d.ddd": digit i > 0 is at
// index i + 1. The buffer has this much room beyond the digits asked for.
constexpr int digit_room = max_field_width + 40;

// Why the shortest digits S (n of them) of a normal double v give v rounded to
// p <= 15 digits, except in one case:
//  - n <= p: S is on the p-digit grid and |v - S| is at most half of v's last
//    bit, v * 2^-53 < 1.2e-16 * v, well inside half a grid step around S,
//    S * 10^-p / 2 >= 5e-16 * S. So v rounds to S, zeros appended.
//  - n > p: the points half-way between p-digit neighbours have at most p + 1
//    digits. Such a point m lying between v and S, or on v, reads back as v; it
//    would then be shorter than S (n > p + 1), or as long and nearer to v, so
//    S would be m. m is not S either, unless n = p + 1 and S ends in 5. Away
//    from that case v and S round alike and S is no tie: round S half-up.
//  - n = p + 1 ending in 5: v may lie on either side of S or on it, so the
//    precise conversion decides.
// Subnormals lack the bits for the first case, and p > 15 the margin.
[[gnu::always_inline]] inline bool round_shortest(double magnitude, int count, char* text, int& exponent) {
  const char* end = std::to_chars(text, text + 32, magnitude, std::chars_format::scientific).ptr;
  // The first digit, ".ddd" when there are more, then the exponent.
  const ScientificTail tail = scientific_tail(end);
  const int n = tail.e == text + 1 ? 1 : static_cast<int>(tail.e - text) - 1;
  exponent = tail.exponent;
  if (n <= count) {
    text[1] = '.';
    std::memset(text + n + 1, '0', 16);
    return true;
  }
  const char first_dropped = text[count + 1];
  if (n == count + 1 && first_dropped == '5') return false;
  // Half the time the last digit goes up: an addition, not a branch.
  int i = count == 1 ? 0 : count;
  text[i] = static_cast<char>(text[i] + (first_dropped >= '5' ? 1 : 0));
  if (text[i] <= '9') return true;
  for (;;) {
    text[i] = '0';
    i = i == 2 ? 0 : i - 1;
    if (i < 0 || text[i] != '9') break;
  }
  if (i >= 0) {
    ++text[i];
  } else {
    text[0] = '1';  // 9.99...9 carried to 10.0...0
    ++exponent;
  }
  return true;
}

// GCC's 128-bit integer, for the exact product below.
__extension__ using u128 = unsigned __int128;

constexpr int max_power_of_five = 32;  // 5^32 < 2^75: times a 53-bit mantissa, below 2^128

constexpr std::array<u128, max_power_of_five + 1> powers_of_five = [] {
  std::array<u128, max_power_of_five + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= max_power_of_five; ++i) p[i] = p[i - 1] * 5;
  return p;
}();

constexpr std::array<std::uint64_t, 18> powers_of_ten = [] {
  std::array<std::uint64_t, 18> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> p{};
  for (int i = 0; i < 100; ++i) {
    p[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    p[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return p;
}();

// Why this gives the exact value's digits: a normal v = m * 2^b (m < 2^53) lies
// in [10^k, 10^(k+1)) with k = floor(log10 2^(b+52)) or one more. With
// s = count - 1 - k in [0, 32], v * 10^s = m * 5^s / 2^sh is held exactly in
// 128 bits, so its integer part and the bits below the point decide rounding
// with ties seen exactly. An integer part of count + 1 digits means k was one
// short: its last digit joins the fraction. Larger values, subnormals and
// counts beyond 17 go to the other paths.
[[gnu::always_inline]] inline bool round_integer(double magnitude, int count, char* text, int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  if (count > 17 || biased == 0) return false;
  const int binary = biased - 1023;  // magnitude in [2^binary, 2^(binary + 1))
  // floor(binary * log10 2) for |binary| < 1650.
  int k = (binary * 78913) >> 18;
  const int s = count - 1 - k;
  const int sh = 52 - binary - s;
  if (s < 0 || s > max_power_of_five || sh < 1 || sh > 127) return false;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const u128 product = m * powers_of_five[static_cast<std::size_t>(s)];
  auto q = static_cast<std::uint64_t>(product >> sh);
  const u128 below = product & ((static_cast<u128>(1) << sh) - 1);
  // Selects rather than branches: which way k goes is a coin toss per value.
  const bool over = q >= powers_of_ten[static_cast<std::size_t>(count)];
  const std::uint64_t tenth = q / 10;
  const u128 fraction = over ? (static_cast<u128>(q - tenth * 10) << sh) | below : below;
  const u128 half = over ? static_cast<u128>(5) << sh : static_cast<u128>(1) << (sh - 1);
  q = over ? tenth : q;
  k += over ? 1 : 0;
  // Up past half, or on it to an even last digit.
  q += fraction + (q & 1) > half ? 1 : 0;
  if (q == powers_of_ten[static_cast<std::size_t>(count)]) {
    q = powers_of_ten[static_cast<std::size_t>(count - 1)];
    ++k;
  }
  // Two digits a step from the right: digit i > 0 goes to text[i + 1].
  int i = count;
  for (; i >= 3; i -= 2) {
    const auto pair = static_cast<std::size_t>(q % 100) * 2;
    q /= 100;
    text[i - 1] = digit_pairs[pair];
    text[i] = digit_pairs[pair + 1];
  }
  if (i == 2) {
    text[2] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  text[1] = '.';
  text[0] = static_cast<char>('0' + q);
  exponent = k;
  return true;
}

// |value| rounded to count significant digits in text[0, digit_room), "d.ddd";
// returns the decimal exponent of the first digit.
[[gnu::always_inline]] inline int round_magnitude(double magnitude, int count, char* text) {
  if (magnitude == 0) {
    std::memset(text, '0', static_cast<std::size_t>(count) + 1);
    return 0;
  }
  int exponent = 0;
  if (round_integer(magnitude, count, text, exponent)) return exponent;
  if (count <= 15 && magnitude >= std::numeric_limits<double>::min() &&
      round_shortest(magnitude, count, text, exponent))
    return exponent;
  // With a precision to_chars rounds the exact value itself, ties to even.
  const char* end = std::to_chars(text, text + digit_room, magnitude, std::chars_format::scientific, count - 1).ptr;
  return scientific_tail(end).exponent;
}

}  // namespace

int rounded_digits(double magnitude, int count, char* digits) {
  char text[digit_room];
  const int exponent = round_magnitude(magnitude, count, text);
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(count - 1));
  return exponent;
}

bool write_e_field(double value, int width, int digits, int scale, char* field) {
  // 1. Not-a-number and infinities.
  if (std::isnan(value)) return justify("NaN", width, field);
  if (std::isinf(value)) return justify(value < 0 ? "-Inf" : "+Inf", width, field);

  // 2. Significant digits: d + 1 with k of them before the point, or d + k after "0." and -k zeros.
  if (width > max_field_width || digits < 0 || scale <= -digits || scale > digits + 1) return false;
  const bool negative = std::signbit(value);
  const int significant = scale > 0 ? digits + 1 : digits + scale;
  const int length = (negative ? 1 : 0) + (scale > 0 ? significant + 1 : 2 - scale + significant) + 4;
  if (length > width) return false;

  // 3. The exact value rounded to that many digits; the exponent is then shifted by the scale factor.
  char text[digit_room];
  int exponent = round_magnitude(std::fabs(value), significant, text);
  exponent = value == 0 ? 0 : exponent + 1 - scale;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return false;

  // 4. Mantissa, right-justified. text holds the digits with a point after the first.
  char* out = field;
  for (char* blanks_end = field + (width - length); out < blanks_end; ++out) *out = ' ';
  if (negative) *out++ = '-';
  if (scale == 1) {
    text[1] = '.';
    copy_short(out, text, static_cast<std::size_t>(significant) + 1);
    out += significant + 1;
  } else if (scale > 1) {
    *out++ = text[0];
    std::memcpy(out, text + 2, static_cast<std::size_t>(scale - 1));
    out += scale - 1;
    *out++ = '.';
    std::memcpy(out, text + scale + 1, static_cast<std::size_t>(significant - scale));
    out += significant - scale;
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -scale; ++i) *out++ = '0';
    *out++ = text[0];
    std::memcpy(out, text + 2, static_cast<std::size_t>(significant - 1));
    out += significant - 1;
  }

  // 5. Exponent: E±dd up to 99, ±ddd beyond.
  if (magnitude <= 99) *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  if (magnitude > 99) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out = static_cast<char>('0' + magnitude % 10);
  return true;
}

}  // namespace records::detail
