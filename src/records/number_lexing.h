#pragma once
// Number text of free-form input, lexed from a span of characters without any
// record or channel around it. A lexer reports where the number ends and, for
// malformed text, the message pattern of its fault.
#include <cstdint>
#include <string_view>

namespace records::lexing {

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }
// The end of a record and the end of the file separate values too; callers test those by position.
constexpr bool is_separator(char c) noexcept { return is_blank(c) || c == ',' || c == '/'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_sign(char c) noexcept { return c == '+' || c == '-'; }
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A message pattern of input_messages.h, with %d for the item number; empty when the text is good.
using Fault = std::string_view;

template <class T>
struct Lexed {
  const char* end = nullptr;  // first character after the number; where it began on a fault
  Fault fault{};
  T value{};
  explicit operator bool() const noexcept { return fault.empty(); }
};

// An optionally signed decimal integer that fits 32 bits, up to a separator or `end`.
// -2147483648 is refused as well: the magnitude is checked before the sign.
Lexed<std::int32_t> lex_integer(const char* p, const char* end);

// A real as free-form input writes it, up to a separator or `end`: optional
// sign, digits with at most one point, an exponent (e, E, d, D with optional
// sign, or a sign alone) with at least one digit; or the words Inf, Infinity,
// NaN. A value beyond the double range is infinite, one below it zero.
Lexed<double> lex_real(const char* p, const char* end);

// A part of a complex value: the same text, but it ends at the first
// character that cannot continue it, whatever that is.
Lexed<double> lex_complex_part(const char* p, const char* end);

// The text can begin a real value (a bare real stands for a complex on the real axis).
constexpr bool begins_real(char c) noexcept { return is_digit(c) || is_sign(c) || lower(c) == 'i' || lower(c) == 'n'; }

}  // namespace records::lexing
