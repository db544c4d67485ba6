#include "records/list_read.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "records/channel_table.h"
#include "records/input_messages.h"

namespace records {
namespace {

namespace msg = input_messages;
using detail::LineSource;

constexpr std::uint32_t max_repeat = 200000000;
constexpr std::uint32_t max_integer = std::numeric_limits<std::int32_t>::max();
// Longest number text rewritten on the stack; longer ones are rare enough to allocate.
constexpr std::size_t short_number = 64;

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }
// The end of a record and the end of the file separate values too; callers test those by position.
constexpr bool is_separator(char c) noexcept { return is_blank(c) || c == ',' || c == '/'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_sign(char c) noexcept { return c == '+' || c == '-'; }
constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Message texts are built only on failure, so this may allocate.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'd' || pattern[i + 1] == 's') &&
        arg != args.end()) {
      text += *arg++;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

Outcome numbered_error(std::string_view pattern, int number) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  (void)ec;
  return {Status::error, fill(pattern, {std::string_view(digits, static_cast<std::size_t>(end - digits))})};
}

// The input of the channel, or nullptr when the channel cannot be read.
LineSource* input_of(int unit) {
  detail::Channel* c = detail::find(unit);
  if (c == nullptr || c->mode != detail::Mode::read) return nullptr;
  return &c->input;
}

Outcome why_not_readable(int unit) {
  if (detail::find(unit) == nullptr) return numbered_error(msg::channel_not_open, unit);
  return {Status::error, std::string(msg::read_on_write_channel)};
}

// Blanks and record ends, across as many records as it takes.
Outcome skip_blanks(LineSource& in, std::size_t& pos) {
  for (;;) {
    std::string_view rec = in.record();
    while (pos < rec.size() && is_blank(rec[pos])) ++pos;
    if (pos < rec.size()) return {};
    Outcome next = in.next_record();
    if (!next) return next;
    pos = 0;
  }
}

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
    const std::size_t length =
        (negative ? 1 : 0) + static_cast<std::size_t>(mantissa_end - mantissa) + 1 + static_cast<std::size_t>(q - exponent);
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

// The message pattern of a malformed value; empty when the value is good.
using Fault = std::string_view;

Fault read_integer(std::string_view rec, std::size_t& pos, std::int32_t& value) {
  const char* end = rec.data() + rec.size();
  const char* q = rec.data() + pos;
  bool negative = false;
  if (q < end && is_sign(*q)) negative = *q++ == '-';
  const char* digits = q;
  while (q < end && is_digit(*q)) ++q;
  if (q == digits || (q < end && !is_separator(*q))) return msg::bad_integer;
  std::uint32_t magnitude = 0;
  // -2147483648 is refused as well: the magnitude is checked before the sign.
  if (std::from_chars(digits, q, magnitude).ec != std::errc{} || magnitude > max_integer)
    return msg::integer_overflow;
  const auto signed_magnitude = static_cast<std::int32_t>(magnitude);
  value = negative ? -signed_magnitude : signed_magnitude;
  pos = static_cast<std::size_t>(q - rec.data());
  return {};
}

// Most numbers are plain decimals that from_chars takes whole, up to a
// separator; only the others need the full scan.
bool read_plain_decimal(std::string_view rec, std::size_t& pos, double& value) {
  const char* end = rec.data() + rec.size();
  const char* p = rec.data() + pos;
  const char* start = p;  // from_chars takes a minus but no plus
  if (start < end && *start == '+') ++start;
  const char* lead = start;
  if (start == p && lead < end && *lead == '-') ++lead;
  if (lead == end || !(is_digit(*lead) || *lead == '.')) return false;
  auto [stop, ec] = std::from_chars(start, end, value);
  if (ec != std::errc{} || (stop != end && !is_separator(*stop))) return false;
  pos = static_cast<std::size_t>(stop - rec.data());
  return true;
}

Fault read_real(std::string_view rec, std::size_t& pos, double& value) {
  if (read_plain_decimal(rec, pos, value)) return {};
  const char* end = rec.data() + rec.size();
  const char* p = rec.data() + pos;
  const RealText t = scan_real(p, end);
  if (!t.well_formed || (t.end < end && !is_separator(*t.end))) {
    switch (t.shape) {
      case Shape::infinity: return msg::bad_infinity;
      case Shape::nan: return msg::bad_nan;
      case Shape::digits: break;
    }
    return msg::bad_real;
  }
  value = t.value;
  pos = static_cast<std::size_t>(t.end - rec.data());
  return {};
}

Outcome read_complex(LineSource& in, std::size_t& pos, int item, Complex& value) {
  std::string_view rec = in.record();
  const char first = rec[pos];
  if (first != '(') {
    // A bare number is the real part of a value on the real axis.
    if (!(is_digit(first) || is_sign(first) || lower(first) == 'i' || lower(first) == 'n'))
      return numbered_error(msg::bad_complex, item);
    double re = 0.0;
    if (Fault fault = read_real(rec, pos, re); !fault.empty()) return numbered_error(fault, item);
    value = {re, 0.0};
    return {};
  }
  ++pos;
  double part[2] = {0.0, 0.0};
  constexpr char closing[2] = {',', ')'};
  for (int k = 0; k < 2; ++k) {
    if (Outcome o = skip_blanks(in, pos); !o) return o;
    rec = in.record();
    const RealText t = scan_real(rec.data() + pos, rec.data() + rec.size());
    if (!t.well_formed) return numbered_error(msg::bad_part, item);
    part[k] = t.value;
    pos = static_cast<std::size_t>(t.end - rec.data());
    if (Outcome o = skip_blanks(in, pos); !o) return o;
    rec = in.record();
    if (rec[pos] != closing[k]) return numbered_error(msg::bad_complex, item);
    ++pos;
  }
  if (pos < rec.size() && !is_separator(rec[pos])) return numbered_error(msg::bad_complex, item);
  value = {part[0], part[1]};
  return {};
}

Outcome wrong_type(std::string_view repeated, std::string_view wanted, int item) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, item);
  (void)ec;
  return {Status::error,
          fill(msg::wrong_type, {repeated, wanted, std::string_view(digits, static_cast<std::size_t>(end - digits))})};
}

}  // namespace

ListRead::ListRead(int unit, Handles handled, Where where) : unit_(unit), handled_(handled), where_(where) {
  LineSource* in = input_of(unit_);
  if (in == nullptr) {
    fail(why_not_readable(unit_));
    return;
  }
  if (Outcome next = in->next_record(); !next) fail(std::move(next));
}

ListRead::~ListRead() {
  if (!finished_) finish();
}

Outcome ListRead::finish() {
  // Nothing to skip here: the next request moves on to a record of its own.
  finished_ = true;
  return outcome_;
}

void ListRead::fail(Outcome outcome) {
  outcome_ = detail::settle(std::move(outcome), handled_, where_, detail::locus_of_unit(unit_));
}

template <class T>
void ListRead::take(T& item) {
  constexpr Kind kind = std::is_same_v<T, std::int32_t> ? Kind::integer
                        : std::is_same_v<T, double>     ? Kind::real
                                                        : Kind::complex;
  static constexpr std::string_view type_names[] = {msg::integer_type, msg::real_type, msg::complex_type};
  if (finished_ || !ok() || complete_) return;
  ++item_;

  if (repeat_ > 0) {
    --repeat_;
    if (repeat_null_) return;
    if (repeat_kind_ != kind) {
      fail(wrong_type(type_names[static_cast<int>(repeat_kind_)], type_names[static_cast<int>(kind)], item_));
    } else if constexpr (kind == Kind::integer) {
      item = repeat_integer_;
    } else if constexpr (kind == Kind::real) {
      item = repeat_value_.re;
    } else {
      item = repeat_value_;
    }
    return;
  }

  LineSource* in = input_of(unit_);
  if (in == nullptr) {
    fail(why_not_readable(unit_));
    return;
  }
  std::string_view rec = in->record();
  auto skip_blanks_here = [&]() {
    for (;;) {
      while (pos_ < rec.size() && is_blank(rec[pos_])) ++pos_;
      if (pos_ < rec.size()) return true;
      if (Outcome next = in->next_record(); !next) {
        fail(std::move(next));
        return false;
      }
      pos_ = 0;
      rec = in->record();
    }
  };
  // The common case, a value further on in the same record, stays out of the loop.
  while (pos_ < rec.size() && is_blank(rec[pos_])) ++pos_;
  if (pos_ >= rec.size() && !skip_blanks_here()) return;
  if (item_ > 1 && rec[pos_] == ',') {
    ++pos_;
    if (!skip_blanks_here()) return;
  }
  const char c = rec[pos_];
  if (c == '/') {
    complete_ = true;
    return;
  }
  // A comma where a value should begin is a null; it stays to separate the next item.
  if (c == ',') return;

  if (is_digit(c)) {
    std::size_t star = pos_ + 1;
    while (star < rec.size() && is_digit(rec[star])) ++star;
    if (star < rec.size() && rec[star] == '*') {
      std::uint32_t count = 0;
      if (std::from_chars(rec.data() + pos_, rec.data() + star, count).ec != std::errc{} || count > max_repeat) {
        fail(numbered_error(msg::repeat_overflow, item_));
        return;
      }
      if (count == 0) {
        fail(numbered_error(msg::zero_repeat, item_));
        return;
      }
      pos_ = star + 1;
      repeat_ = static_cast<std::int32_t>(count - 1);
      repeat_null_ = pos_ >= rec.size() || is_separator(rec[pos_]);
      repeat_kind_ = kind;
      if (repeat_null_) return;
    }
  }

  T value{};
  if constexpr (kind == Kind::complex) {
    if (Outcome o = read_complex(*in, pos_, item_, value); !o) {
      fail(std::move(o));
      return;
    }
    repeat_value_ = value;
  } else {
    Fault fault;
    if constexpr (kind == Kind::integer) {
      fault = read_integer(rec, pos_, value);
    } else {
      fault = read_real(rec, pos_, value);
    }
    if (!fault.empty()) {
      fail(numbered_error(fault, item_));
      return;
    }
    if constexpr (kind == Kind::integer) {
      repeat_integer_ = value;
    } else {
      repeat_value_.re = value;
    }
  }
  item = value;
}

ListRead& ListRead::operator()(std::int32_t& item) {
  take(item);
  return *this;
}

ListRead& ListRead::operator()(double& item) {
  take(item);
  return *this;
}

ListRead& ListRead::operator()(Complex& item) {
  take(item);
  return *this;
}

Outcome read_line(int unit, std::span<char> text, Handles handled, Where where) {
  LineSource* in = input_of(unit);
  if (in == nullptr) return detail::settle(why_not_readable(unit), handled, where, detail::locus_of_unit(unit));
  if (Outcome next = in->next_record(); !next)
    return detail::settle(std::move(next), handled, where, detail::locus_of_unit(unit));
  const std::string_view rec = in->record();
  const std::size_t taken = std::min(rec.size(), text.size());
  std::copy_n(rec.data(), taken, text.data());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(taken), text.end(), ' ');
  return {};
}

}  // namespace records
