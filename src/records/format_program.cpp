#include "records/format_program.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace records::detail {
namespace {

using Kind = Descriptor::Kind;

Outcome failure(std::string message) { return {Status::error, std::move(message)}; }

// ---- Reading the format text ----------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, FormatProgram& program) : text_(text), program_(program) {}

  Outcome run() {
    program_ = FormatProgram{};
    const bool read = expect_open() && emit({Kind::open, 1, 0, 0, 0}) && list(0, 0) && expect_end();
    if (!read) return error_;
    program_.has_data = data_ > 0;
    unroll();
    return {};
  }

 private:
  // Blanks are not part of a format.
  char peek() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (pos_ == text_.size()) return '\0';
    char c = text_[pos_];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }

  bool expect_open() {
    if (peek() != '(') return reject("it does not begin with '('");
    ++pos_;
    return true;
  }
  bool expect_end() { return peek() == '\0' || reject("text after the final ')'"); }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool reject(std::string_view what) {
    error_ = failure("Format error: " + std::string(what) + " in \"" + std::string(text_) + "\"");
    return false;
  }

  bool emit(const Descriptor& d) {
    if (program_.size == max_descriptors) return reject("more than " + std::to_string(max_descriptors) + " descriptors");
    program_.steps[static_cast<std::size_t>(program_.size++)] = d;
    return true;
  }

  // Digits, blanks between them ignored. False (error set) above the limit.
  bool number(std::int32_t& value) {
    std::int64_t n = 0;
    while (is_digit(peek())) {
      n = n * 10 + (text_[pos_++] - '0');
      if (n > max_format_number) return reject("number too large");
    }
    value = static_cast<std::int32_t>(n);
    return true;
  }

  // The list after '(' (already read) up to and including its ')'.
  bool list(int depth, int open_index) {
    const int data_before = data_;
    if (peek() == ')') return close(depth, open_index, data_before);
    for (;;) {
      bool was_scale = false;
      if (!item(depth, was_scale)) return false;
      char c = peek();
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ')') return close(depth, open_index, data_before);
      // A scale factor may run straight into the next descriptor, as in 1PE13.6.
      if (was_scale && c != '\0') continue;
      return reject(c == '\0' ? "missing ')'" : "expected ',' or ')'");
    }
  }

  bool close(int depth, int open_index, int data_before) {
    ++pos_;
    if (depth > 0 && data_ == data_before) return reject("a group without A or E");
    return emit({Kind::close, 1, 0, 0, static_cast<std::int16_t>(open_index)});
  }

  bool item(int depth, bool& was_scale) {
    bool signed_number = false;
    bool negative = false;
    char c = peek();
    if (c == '+' || c == '-') {
      signed_number = true;
      negative = c == '-';
      ++pos_;
      c = peek();
    }
    bool counted = is_digit(c);
    std::int32_t n = 1;
    if (counted && !number(n)) return false;
    c = peek();
    if (c == 'p') {
      ++pos_;
      if (!counted) return reject("P without a scale factor");
      was_scale = true;
      return emit({Kind::scale, negative ? -n : n, 0, 0, 0});
    }
    if (signed_number) return reject("a sign before a descriptor other than P");
    if (n < 1) return reject("a count of 0");
    switch (c) {
      case 'a':
        ++pos_;
        if (is_digit(peek())) return reject("A with a width");
        ++data_;
        return emit({Kind::text, n, 0, 0, 0});
      case 'x':
        ++pos_;
        return emit({Kind::skip, n, 0, 0, 0});
      case 'e': {
        ++pos_;
        std::int32_t width = 0;
        std::int32_t digits = 0;
        if (!is_digit(peek())) return reject("E without a width");
        if (!number(width)) return false;
        if (peek() != '.') return reject("E without '.d'");
        ++pos_;
        if (!is_digit(peek())) return reject("E without '.d'");
        if (!number(digits)) return false;
        if (width < 1 || width > max_field_width || digits >= width)
          return reject("E field width outside 1 to 255 or not above d");
        ++data_;
        return emit({Kind::real, n, static_cast<std::int16_t>(width), static_cast<std::int16_t>(digits), 0});
      }
      case '(': {
        ++pos_;
        if (depth == max_group_depth) return reject("parentheses nested too deeply");
        const int open_index = program_.size;
        if (!emit({Kind::open, n, 0, 0, 0})) return false;
        if (depth == 0) program_.revert = open_index;
        return list(depth + 1, open_index);
      }
      case '\0':
        return reject("missing ')'");
      case ',':
      case ')':
        return reject("a descriptor missing");
      default:
        return reject(std::string("descriptor '") + text_[pos_] + "' is not known");
    }
  }

  // The data descriptors of one pass, in the order a request meets them.
  void unroll() {
    struct Frame {
      int open;
      std::int32_t left;
    };
    std::array<Frame, max_group_depth + 1> frames;
    int depth = 0;
    PassStep step;
    for (int pc = 0;;) {
      const Descriptor& d = program_.steps[static_cast<std::size_t>(pc)];
      switch (d.kind) {
        case Kind::open:
          frames[static_cast<std::size_t>(depth++)] = {pc, d.count};
          ++pc;
          break;
        case Kind::close:
          // Every group takes an item, so a pass ends or fills the table.
          if (--frames[static_cast<std::size_t>(depth - 1)].left > 0) {
            pc = frames[static_cast<std::size_t>(depth - 1)].open + 1;
            break;
          }
          if (--depth == 0) {
            program_.unrolled = true;
            return;
          }
          ++pc;
          break;
        case Kind::skip:
          step.blanks += d.count;
          if (step.blanks > static_cast<std::int64_t>(max_record_length)) return;
          ++pc;
          break;
        case Kind::scale:
          step.scale = d.count;
          step.sets_scale = true;
          ++pc;
          break;
        case Kind::text:
        case Kind::real:
          for (std::int32_t i = 0; i < d.count; ++i) {
            if (program_.pass_size == max_pass_steps) return;
            step.kind = d.kind;
            step.width = d.width;
            step.digits = d.digits;
            program_.pass[static_cast<std::size_t>(program_.pass_size++)] = step;
            step = PassStep{};
          }
          ++pc;
          break;
      }
    }
  }

  std::string_view text_;
  FormatProgram& program_;
  std::size_t pos_ = 0;
  int data_ = 0;  // descriptors that take an item, read so far
  Outcome error_;
};

// ---- Fields and messages ------------------------------------------------------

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

const char* kind_name(OutItem::Kind kind) {
  switch (kind) {
    case OutItem::Kind::text:
      return "a text";
    case OutItem::Kind::integer:
      return "an integer";
    case OutItem::Kind::real:
      return "a double";
    case OutItem::Kind::complex:
      return "a complex";
  }
  return "an item";
}

// ---- Rounded digits -----------------------------------------------------------

// Rounded digits are kept as to_chars writes them, "d.ddd": digit i > 0 is at
// index i + 1. The buffer has this much room beyond the digits asked for.
constexpr int digit_room = max_field_width + 40;

int exponent_at(const char* e, const char* end) {  // e: the 'e' of to_chars' text
  int value = 0;
  for (const char* p = e + 2; p < end; ++p) value = value * 10 + (*p - '0');
  return e[1] == '-' ? -value : value;
}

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
  // The first digit, ".ddd" when there are more, 'e', a sign and two or three digits.
  const bool three = end[-5] == 'e';
  const char* e = end - (three ? 5 : 4);
  const int n = e == text + 1 ? 1 : static_cast<int>(e - text) - 1;
  exponent = three ? (e[2] - '0') * 100 + (e[3] - '0') * 10 + (e[4] - '0') : (e[2] - '0') * 10 + (e[3] - '0');
  if (e[1] == '-') exponent = -exponent;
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

// |value| rounded to count significant digits in text[0, digit_room), "d.ddd";
// returns the decimal exponent of the first digit.
[[gnu::always_inline]] inline int round_magnitude(double magnitude, int count, char* text) {
  if (magnitude == 0) {
    std::memset(text, '0', static_cast<std::size_t>(count) + 1);
    return 0;
  }
  int exponent = 0;
  if (count <= 15 && magnitude >= std::numeric_limits<double>::min() &&
      round_shortest(magnitude, count, text, exponent))
    return exponent;
  // With a precision to_chars rounds the exact value itself, ties to even.
  const char* end =
      std::to_chars(text, text + digit_room, magnitude, std::chars_format::scientific, count - 1).ptr;
  return exponent_at(count == 1 ? text + 1 : text + count + 1, end);
}

}  // namespace

Outcome parse_format(std::string_view text, FormatProgram& program) { return Parser(text, program).run(); }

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

Outcome apply_format(const FormatProgram& program, std::span<const OutItem> items, RecordBatch& batch) {
  if (!items.empty() && !program.has_data) return failure("Format error: no A or E for the items of the write");

  struct Frame {
    int open;
    std::int32_t left;  // passes still to make, this one included
  };
  std::array<Frame, max_group_depth + 1> frames;
  int depth = 0;
  std::size_t next = 0;  // item the next data descriptor takes
  int scale = 0;
  std::size_t pending = 0;  // blanks passed over by X, not yet part of the record
  // Fields are written straight into the batch's text, which grows ahead in
  // blanks; `used` is where the records built so far end.
  struct Text {
    std::string& chars;
    std::size_t used;
    ~Text() { chars.resize(used); }
  } text{batch.text, batch.text.size()};
  std::size_t record_start = text.used;

  auto end_record = [&] {
    batch.ends.push_back(text.used);
    record_start = text.used;
    pending = 0;
  };
  // Places for `size` characters after the blanks passed over.
  auto room_for = [&](std::size_t size) __attribute__((always_inline)) -> char* {
    const std::size_t at = text.used + pending;
    if (at - record_start + size > max_record_length) return nullptr;
    if (at + size > text.chars.size()) text.chars.resize(at + size + 128, ' ');
    text.used = at + size;
    pending = 0;
    return text.chars.data() + at;
  };
  auto item_number = [&] { return std::to_string(next + 1); };
  Outcome error;
  // Writes items[next] under a data descriptor; false with `error` set when it cannot.
  auto write_item = [&](Kind kind, int width, int digits) __attribute__((always_inline)) {
    const OutItem& item = items[next];
    if (kind == Kind::text) {
      if (item.kind() != OutItem::Kind::text) {
        error = failure("Item " + item_number() + " is " + kind_name(item.kind()) + "; descriptor A writes a text");
        return false;
      }
      const std::string_view chars = item.text();
      char* place = room_for(chars.size());
      if (place == nullptr) {
        error = failure("Record longer than 1000000000 characters");
        return false;
      }
      if (!chars.empty()) std::memcpy(place, chars.data(), chars.size());
      return true;
    }
    if (item.kind() != OutItem::Kind::real) {
      error = failure("Item " + item_number() + " is " + kind_name(item.kind()) + "; descriptor E writes a double");
      return false;
    }
    if (scale <= -digits || scale > digits + 1) {
      error = failure("Format error: scale factor " + std::to_string(scale) + " does not suit E" +
                      std::to_string(width) + "." + std::to_string(digits));
      return false;
    }
    char* place = room_for(static_cast<std::size_t>(width));
    if (place == nullptr) {
      error = failure("Record longer than 1000000000 characters");
      return false;
    }
    if (!write_e_field(item.real(), width, digits, scale, place)) {
      error = failure("Item " + item_number() + " does not fit in E" + std::to_string(width) + "." +
                      std::to_string(digits));
      return false;
    }
    return true;
  };

  // A request that ends within one pass, as curve rows do, follows the unrolled pass.
  if (program.unrolled && items.size() <= static_cast<std::size_t>(program.pass_size)) {
    for (; next < items.size(); ++next) {
      const PassStep& step = program.pass[next];
      pending += static_cast<std::size_t>(step.blanks);
      if (step.sets_scale) scale = step.scale;
      if (!write_item(step.kind, step.width, step.digits)) return error;
    }
    end_record();
    return {};
  }

  int pc = 0;
  for (;;) {
    const Descriptor& d = program.steps[static_cast<std::size_t>(pc)];
    switch (d.kind) {
      case Kind::open:
        frames[static_cast<std::size_t>(depth++)] = {pc, d.count};
        ++pc;
        break;
      case Kind::close: {
        Frame& frame = frames[static_cast<std::size_t>(depth - 1)];
        if (--frame.left > 0) {
          pc = frame.open + 1;
          break;
        }
        --depth;
        if (depth > 0) {
          ++pc;
          break;
        }
        end_record();
        if (next == items.size()) return {};
        // Items remain: a new record, from the last top-level group with its repeat count.
        if (program.revert > 0) frames[static_cast<std::size_t>(depth++)] = {0, 1};
        pc = program.revert;
        break;
      }
      case Kind::skip:
        pending += static_cast<std::size_t>(d.count);
        ++pc;
        break;
      case Kind::scale:
        scale = d.count;
        ++pc;
        break;
      case Kind::text:
      case Kind::real:
        for (std::int32_t i = 0; i < d.count; ++i, ++next) {
          if (next == items.size()) {
            end_record();
            return {};
          }
          if (!write_item(d.kind, d.width, d.digits)) return error;
        }
        ++pc;
        break;
    }
  }
}

}  // namespace records::detail
