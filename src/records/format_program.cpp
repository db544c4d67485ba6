#include "records/format_program.h"

#include <charconv>
#include <cmath>
#include <cstring>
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

}  // namespace

Outcome parse_format(std::string_view text, FormatProgram& program) { return Parser(text, program).run(); }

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

  // 3. The exact value rounded to that many digits, ties to even: d[.ddd]e±xx.
  char sci[max_field_width + 16];
  const char* end =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, significant - 1).ptr;
  const char* e = sci + (significant > 1 ? significant + 1 : 1);
  int exponent = 0;
  for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (e[1] == '-') exponent = -exponent;
  exponent = value == 0 ? 0 : exponent + 1 - scale;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 999) return false;

  // 4. Mantissa, right-justified; sci[0] is the first digit and sci[2...] the others.
  char* out = field + (width - length);
  std::memset(field, ' ', static_cast<std::size_t>(width - length));
  if (negative) *out++ = '-';
  if (scale > 0) {
    *out++ = sci[0];
    std::memcpy(out, sci + 2, static_cast<std::size_t>(scale - 1));
    out += scale - 1;
    *out++ = '.';
    std::memcpy(out, sci + 1 + scale, static_cast<std::size_t>(significant - scale));
    out += significant - scale;
  } else {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<std::size_t>(-scale));
    out += -scale;
    *out++ = sci[0];
    std::memcpy(out, sci + 2, static_cast<std::size_t>(significant - 1));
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
  std::array<Frame, max_group_depth + 1> frames{};
  int depth = 0;
  std::size_t next = 0;  // item the next data descriptor takes
  int scale = 0;
  std::size_t pending = 0;  // blanks passed over by X, not yet part of the record
  std::size_t record_start = batch.text.size();
  char field[max_field_width];

  auto end_record = [&] {
    batch.ends.push_back(batch.text.size());
    record_start = batch.text.size();
    pending = 0;
  };
  auto put = [&](std::string_view text) {
    if (batch.text.size() - record_start + pending + text.size() > max_record_length) return false;
    batch.text.append(pending, ' ');
    batch.text.append(text);
    pending = 0;
    return true;
  };
  auto item_number = [&] { return std::to_string(next + 1); };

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
        for (std::int32_t i = 0; i < d.count; ++i) {
          if (next == items.size()) {
            end_record();
            return {};
          }
          const OutItem& item = items[next];
          std::string_view text;
          if (d.kind == Kind::text) {
            if (item.kind() != OutItem::Kind::text)
              return failure("Item " + item_number() + " is " + kind_name(item.kind()) +
                             "; descriptor A writes a text");
            text = item.text();
          } else {
            if (item.kind() != OutItem::Kind::real)
              return failure("Item " + item_number() + " is " + kind_name(item.kind()) +
                             "; descriptor E writes a double");
            if (scale <= -d.digits || scale > d.digits + 1)
              return failure("Format error: scale factor " + std::to_string(scale) + " does not suit E" +
                             std::to_string(d.width) + "." + std::to_string(d.digits));
            if (!write_e_field(item.real(), d.width, d.digits, scale, field))
              return failure("Item " + item_number() + " does not fit in E" + std::to_string(d.width) + "." +
                             std::to_string(d.digits));
            text = {field, static_cast<std::size_t>(d.width)};
          }
          if (!put(text)) return failure("Record longer than 1000000000 characters");
          ++next;
        }
        ++pc;
        break;
    }
  }
}

}  // namespace records::detail
