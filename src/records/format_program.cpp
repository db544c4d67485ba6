/*
 * Turns a format text such as (A,2(1X,E10.3)) into a flat table of steps, then lays out the items
 * of a write as records under it. Parsing must succeed before a program is applied: a recursive
 * descent emits the steps in text order, and one simulated pass then lists the data descriptors
 * with the blanks and scale factor that precede each. Applying follows that list when the items
 * fit in one pass; otherwise it interprets the steps, with group repeats and reversion. Both ways
 * share the writer's counters and append to the caller's batch, and failures come back as an
 * Outcome.
 */
#include "records/format_program.h"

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

  // The outer parentheses become step 0 with a count of 1, so both walks treat them as one more
  // group. The chain stops at the first rejection, whose message is in error_; the program then
  // holds only the steps emitted so far and must not be applied.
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
    // The end of the text reads as '\0'. pos_ stays on the character returned, so callers step
    // past it themselves.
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
    // Opening and closing parentheses take places too: (A) fills three.
    if (program_.size == max_descriptors)
      return reject("more than " + std::to_string(max_descriptors) + " descriptors");
    program_.steps[static_cast<std::size_t>(program_.size++)] = d;
    return true;
  }

  // Digits, blanks between them ignored. False (error set) above the limit.
  bool number(std::int32_t& value) {
    // The limit is tested after each digit, so a long run of digits is refused before n can
    // overflow. Callers look for a first digit beforehand, since none at all would give 0.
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
        // An item must follow the comma, so (A,) fails in item() as a missing descriptor.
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
    // A group that takes no item could become the point of reversion, and a write with items left
    // would then repeat it for ever. The outer list may lack data, as in (2X), because
    // apply_format refuses items for such a program.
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
    // What the number means is not known yet: a repeat, a number of blanks or the scale factor of
    // P.
    if (counted && !number(n)) return false;
    c = peek();
    if (c == 'p') {
      ++pos_;
      if (!counted) return reject("P without a scale factor");
      was_scale = true;
      // P leaves before the test for a count of 0, so 0P is accepted and brings the scale factor
      // back to 0.
      return emit({Kind::scale, negative ? -n : n, 0, 0, 0});
    }
    if (signed_number) return reject("a sign before a descriptor other than P");
    // The walks decrement a group's count before testing it, so a count of 0 would still make one
    // pass.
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
        // These bounds also keep both numbers within the 16 bits they are stored in.
        if (width < 1 || width > max_field_width || digits >= width)
          return reject("E field width outside 1 to " + std::to_string(max_field_width) + " or not above d");
        ++data_;
        return emit({Kind::real, n, static_cast<std::int16_t>(width), static_cast<std::int16_t>(digits), 0});
      }
      case '(': {
        ++pos_;
        // The walks size their frame stacks by this limit, with one place more for the outer
        // parentheses.
        if (depth == max_group_depth) return reject("parentheses nested too deeply");
        const int open_index = program_.size;
        if (!emit({Kind::open, n, 0, 0, 0})) return false;
        // Each group directly inside the outer parentheses overwrites this, so the last one stays.
        // In (A,2(1X,E10.3)) it is step 2, the opening of the repeated group.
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
    // Gathers the blanks and scale factor met since the last data descriptor. For (A,2(1X,E10.3))
    // the pass becomes A, then E10.3 twice, each with one blank before it.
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
          // Returning early leaves unrolled false, so the format is interpreted step by step. The
          // excess is then an error only if an item follows the blanks.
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
            // The list is incomplete here, and unrolled stays false so that it is not followed.
            if (program_.pass_size == max_pass_steps) return;
            step.kind = d.kind;
            step.width = d.width;
            step.digits = d.digits;
            program_.pass[static_cast<std::size_t>(program_.pass_size++)] = step;
            // Blanks and scale belong to the first field of a repeat alone: 2X,1P2E13.6 gives one
            // step with 2 blanks and the scale, then one with neither.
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

// ---- Messages -----------------------------------------------------------------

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

// ---- Applying a format to the items of one write ---------------------------

// Fields are written straight into the batch's text, which grows ahead in
// blanks; `used_` is where the records built so far end. Every member is
// inlined into apply_format and a failure goes to the caller's Outcome:
// nothing takes the writer's address, so its counters stay in registers.
class FormatWriter {
 public:
  // Records are added after what the batch already holds. record_start_ is initialised from used_,
  // so used_ must stay declared before it.
  FormatWriter(std::span<const OutItem> items, RecordBatch& batch, Outcome& error)
      : items_(items),
        batch_(batch),
        text_(batch.text),
        error_(error),
        used_(batch.text.size()),
        record_start_(used_) {}
  // Cuts off the blanks grown ahead. After a failure the characters of the unfinished record
  // remain in the text, but ends has no entry for them.
  __attribute__((always_inline)) ~FormatWriter() { text_.resize(used_); }
  FormatWriter(const FormatWriter&) = delete;
  FormatWriter& operator=(const FormatWriter&) = delete;

  // The unrolled pass, for a request with no more items than it has steps.
  __attribute__((always_inline)) Outcome follow_pass(const FormatProgram& program) {
    for (; next_ < items_.size(); ++next_) {
      const PassStep& step = program.pass[next_];
      pending_ += static_cast<std::size_t>(step.blanks);
      // A step without its own scale factor keeps the one in force, as P acts on all later E
      // fields of the request.
      if (step.sets_scale) scale_ = step.scale;
      if (!write_item(step.kind, step.width, step.digits)) return error_;
    }
    end_record();
    return {};
  }

  // The program's descriptors, group repeats and reversion included, until the items run out.
  __attribute__((always_inline)) Outcome run(const FormatProgram& program) {
    struct Frame {
      int open;
      std::int32_t left;  // passes still to make, this one included
    };
    std::array<Frame, max_group_depth + 1> frames;
    int depth = 0;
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
          if (next_ == items_.size()) return {};
          // Items remain: a new record, from the last top-level group with its repeat count.
          if (program.revert > 0) frames[static_cast<std::size_t>(depth++)] = {0, 1};
          pc = program.revert;
          break;
        }
        case Kind::skip:
          pending_ += static_cast<std::size_t>(d.count);
          ++pc;
          break;
        case Kind::scale:
          scale_ = d.count;
          ++pc;
          break;
        case Kind::text:
        case Kind::real:
          for (std::int32_t i = 0; i < d.count; ++i, ++next_) {
            // Tested before each field, so the record ends at the first descriptor left without an
            // item. A write with no items still makes one record.
            if (next_ == items_.size()) {
              end_record();
              return {};
            }
            if (!write_item(d.kind, d.width, d.digits)) return error_;
          }
          ++pc;
          break;
      }
    }
  }

 private:
  void end_record() {
    // ends holds offsets into the shared text, without separators: records of 10 and 13 characters
    // in an empty batch give 10 and 23. Blanks still pending are dropped, so a trailing X adds
    // nothing.
    batch_.ends.push_back(used_);
    record_start_ = used_;
    pending_ = 0;
  }

  // Places for `size` characters after the blanks passed over.
  __attribute__((always_inline)) char* room_for(std::size_t size) {
    const std::size_t at = used_ + pending_;
    // Tested before the text grows, so an oversized skip allocates nothing.
    if (at - record_start_ + size > max_record_length) return nullptr;
    // Everything past used_ is blank, which is why skipped places need no writing. After a text of
    // 3 characters in an empty batch the size is 131; 1X,E10.3 then ends at 14 without growing.
    // Growth may move the text, so a returned place is valid only until the next call.
    if (at + size > text_.size()) text_.resize(at + size + 128, ' ');
    used_ = at + size;
    pending_ = 0;
    return text_.data() + at;
  }

  static std::string item_number(std::size_t index) { return std::to_string(index + 1); }

  // Writes items_[next_] under a data descriptor; false with error_ set when it cannot.
  __attribute__((always_inline)) bool write_item(Kind kind, int width, int digits) {
    const OutItem& item = items_[next_];
    if (kind == Kind::text) return write_text(item);
    return write_real(item, width, digits);
  }

  __attribute__((always_inline)) bool write_text(const OutItem& item) {
    if (item.kind() != OutItem::Kind::text) {
      error_ = failure("Item " + item_number(next_) + " is " + kind_name(item.kind()) + "; descriptor A writes a text");
      return false;
    }
    const std::string_view chars = item.text();
    char* place = room_for(chars.size());
    if (place == nullptr) {
      error_ = failure(record_too_long());
      return false;
    }
    // An empty view may hold a null pointer, which memcpy does not accept even for size 0.
    if (!chars.empty()) std::memcpy(place, chars.data(), chars.size());
    return true;
  }

  __attribute__((always_inline)) bool write_real(const OutItem& item, int width, int digits) {
    if (item.kind() != OutItem::Kind::real) {
      error_ =
          failure("Item " + item_number(next_) + " is " + kind_name(item.kind()) + "; descriptor E writes a double");
      return false;
    }
    // write_e_field refuses the same range; testing it here gives the scale its own message. E13.6
    // takes factors from -5 to 7, while E10.0 takes only 1 and so needs 1P.
    if (scale_ <= -digits || scale_ > digits + 1) {
      error_ = failure("Format error: scale factor " + std::to_string(scale_) + " does not suit E" +
                       std::to_string(width) + "." + std::to_string(digits));
      return false;
    }
    char* place = room_for(static_cast<std::size_t>(width));
    if (place == nullptr) {
      error_ = failure(record_too_long());
      return false;
    }
    // Under 1P a negative value in E13.6 uses all 13 places: sign, 7 digits, point and 4 for the
    // exponent. In E12.6 it fails, and the write ends with an error.
    if (!write_e_field(item.real(), width, digits, scale_, place)) {
      error_ = failure("Item " + item_number(next_) + " does not fit in E" + std::to_string(width) + "." +
                       std::to_string(digits));
      return false;
    }
    return true;
  }

  std::span<const OutItem> items_;
  RecordBatch& batch_;
  std::string& text_;
  Outcome& error_;
  std::size_t used_;
  std::size_t record_start_;
  std::size_t next_ = 0;  // item the next data descriptor takes
  // Starts at 0 for each request and is kept across records and reversion.
  int scale_ = 0;
  std::size_t pending_ = 0;  // blanks passed over by X, not yet part of the record
};

}  // namespace

Outcome parse_format(std::string_view text, FormatProgram& program) { return Parser(text, program).run(); }

std::string record_too_long() { return "Record longer than " + std::to_string(max_record_length) + " characters"; }

Outcome apply_format(const FormatProgram& program, std::span<const OutItem> items, RecordBatch& batch) {
  // Without this test run() would revert for ever, adding empty records, as no step would take an
  // item.
  if (!items.empty() && !program.has_data) return failure("Format error: no A or E for the items of the write");
  // Declared before the writer, which keeps a reference to it.
  Outcome error;
  FormatWriter writer(items, batch, error);
  // A request that ends within one pass, as curve rows do, follows the unrolled pass.
  if (program.unrolled && items.size() <= static_cast<std::size_t>(program.pass_size))
    return writer.follow_pass(program);
  return writer.run(program);
}

}  // namespace records::detail
