/*
 * Reads typed items one at a time from the records of a LineSource, and whole lines through
 * read_line(). Each item goes through take(), which serves a pending repeat first and otherwise
 * finds the start of the value, reads a repeat count if there is one, and lexes the value. pos_
 * carries the place in the current record from item to item, while skip_blanks() may move the
 * source to a later record, so the record view has to be fetched again after it. Failures of a
 * request end in fail(), and from then on take() leaves its items alone.
 */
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
#include "records/number_lexing.h"

namespace records {
namespace {

namespace msg = input_messages;
using detail::LineSource;

// The limit also keeps count - 1 within the signed 32 bits of repeat_.
constexpr std::uint32_t max_repeat = 200000000;

using lexing::is_blank;
using lexing::is_digit;
using lexing::is_separator;

// Message texts are built only on failure, so this may allocate.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  // Either marker takes the next argument, whatever its letter, and a marker with no argument left
  // is copied as it stands.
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
  // Sixteen characters hold any 32-bit int with its sign, so the conversion cannot run out of
  // room.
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

// Blanks and record ends, across as many records as it takes; the common
// case, a value further on in the same record, stays out of the loop.
Outcome skip_blanks(LineSource& in, std::size_t& pos) {
  std::string_view rec = in.record();
  while (pos < rec.size() && is_blank(rec[pos])) ++pos;
  // On success pos is at a character that is not blank, so callers may index the record without a
  // check. Empty records are passed over like blanks.
  while (pos >= rec.size()) {
    if (Outcome next = in.next_record(); !next) return next;
    pos = 0;
    rec = in.record();
    while (pos < rec.size() && is_blank(rec[pos])) ++pos;
  }
  return {};
}

// Needs pos at a character inside the record. For "(1, 2)" the first round reads 1 and requires
// the comma, the second skips the blank, reads 2 and requires the closing parenthesis, giving {1,
// 2}. value is set only on success.
Outcome read_complex(LineSource& in, std::size_t& pos, int item, Complex& value) {
  std::string_view rec = in.record();
  const char first = rec[pos];
  if (first != '(') {
    // A bare number is the real part of a value on the real axis.
    if (!lexing::begins_real(first)) return numbered_error(msg::bad_complex, item);
    const auto re = lexing::lex_real(rec.data() + pos, rec.data() + rec.size());
    if (!re) return numbered_error(re.fault, item);
    pos = static_cast<std::size_t>(re.end - rec.data());
    value = {re.value, 0.0};
    return {};
  }
  ++pos;
  double part[2] = {0.0, 0.0};
  constexpr char closing[2] = {',', ')'};
  for (int k = 0; k < 2; ++k) {
    // A part or its closing character may stand on a later record, so rec is taken afresh after
    // each skip; the old view may point at text that has been replaced.
    if (Outcome o = skip_blanks(in, pos); !o) return o;
    rec = in.record();
    const auto t = lexing::lex_complex_part(rec.data() + pos, rec.data() + rec.size());
    if (!t) return numbered_error(t.fault, item);
    part[k] = t.value;
    pos = static_cast<std::size_t>(t.end - rec.data());
    if (Outcome o = skip_blanks(in, pos); !o) return o;
    rec = in.record();
    if (rec[pos] != closing[k]) return numbered_error(msg::bad_complex, item);
    ++pos;
  }
  // The end of the record closes the value as well as a separator does.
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

// The record "abc" fills five characters as "abc" and two blanks, and two characters as "ab". An
// empty span still moves the source on by one record.
Outcome read_line_from(LineSource& in, std::span<char> text) {
  if (Outcome next = in.next_record(); !next) return next;
  const std::string_view rec = in.record();
  const std::size_t taken = std::min(rec.size(), text.size());
  std::copy_n(rec.data(), taken, text.data());
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(taken), text.end(), ' ');
  return {};
}

}  // namespace

// A request starts on a new record, so whatever an earlier one left unread on its line is dropped.
// When in_ is null, the failed outcome stored here is what keeps take() from using it.
ListRead::ListRead(int unit, Handles handled, Where where)
    : unit_(unit), handled_(handled), where_(where), in_(input_of(unit)) {
  if (in_ == nullptr) {
    fail(why_not_readable(unit_));
    return;
  }
  if (Outcome next = in_->next_record(); !next) fail(std::move(next));
}

ListRead::ListRead(detail::LineSource& source) : unit_(no_unit), handled_(Handles::both), in_(&source) {
  if (Outcome next = in_->next_record(); !next) fail(std::move(next));
}

ListRead::~ListRead() {
  if (!finished_) finish();
}

Outcome ListRead::finish() {
  // Nothing to skip here: the next request moves on to a record of its own.
  finished_ = true;
  return outcome_;
}

// A request over the caller's own source keeps the outcome as it is; one on a channel passes it
// through settle() with what the caller handles and where the call was made.
void ListRead::fail(Outcome outcome) {
  if (unit_ == no_unit) {
    outcome_ = std::move(outcome);
    return;
  }
  outcome_ = detail::settle(std::move(outcome), handled_, where_, detail::locus_of_unit(unit_));
}

// The steps of take(), inlined into it: a read of many values runs through them for each.
template <class T>
[[gnu::always_inline]] inline void ListRead::take_repeated(T& item) {
  static constexpr std::string_view type_names[] = {msg::integer_type, msg::real_type, msg::complex_type};
  constexpr Kind kind = kind_of<T>;
  // The repeat is used up even when it gives a null or fails on its type. Nulls are dealt with
  // before the type check because they fit an item of any type. After "3*7" read into an integer,
  // a double as the next item fails, with INTEGER named as the type read and REAL as the one
  // expected.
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
}

[[gnu::always_inline]] inline bool ListRead::begin_value(std::string_view& rec) {
  if (Outcome o = skip_blanks(*in_, pos_); !o) {
    fail(std::move(o));
    return false;
  }
  rec = in_->record();
  // The first item has no separator before it, so a comma there is already a null. Later items
  // pass over one comma at most: in "1,,3" item 2 skips the first comma, meets the second and
  // stays null, and item 3 skips the second and reads 3.
  if (item_ > 1 && rec[pos_] == ',') {
    ++pos_;
    if (Outcome o = skip_blanks(*in_, pos_); !o) {
      fail(std::move(o));
      return false;
    }
    rec = in_->record();
  }
  const char c = rec[pos_];
  if (c == '/') {
    // The slash is no failure: the outcome stays ok, and this item and those after it keep the
    // values they had.
    complete_ = true;
    return false;
  }
  // A comma where a value should begin is a null; it stays to separate the next item.
  return c != ',';
}

[[gnu::always_inline]] inline bool ListRead::repeat_count(std::string_view rec, Kind kind) {
  // Digits without a star after them are the value itself, so pos_ stays put for read_value() to
  // lex them from the start.
  if (!is_digit(rec[pos_])) return true;
  std::size_t star = pos_ + 1;
  while (star < rec.size() && is_digit(rec[star])) ++star;
  if (star == rec.size() || rec[star] != '*') return true;
  std::uint32_t count = 0;
  if (std::from_chars(rec.data() + pos_, rec.data() + star, count).ec != std::errc{} || count > max_repeat) {
    fail(numbered_error(msg::repeat_overflow, item_));
    return false;
  }
  if (count == 0) {
    fail(numbered_error(msg::zero_repeat, item_));
    return false;
  }
  pos_ = star + 1;
  // The current item takes one of the values: "3*7" leaves repeat_ at 2 and pos_ on the 7.
  repeat_ = static_cast<std::int32_t>(count - 1);
  // With nothing after the star the repeat stands for nulls. "2*" at the end of a record leaves
  // this item and the next unchanged.
  repeat_null_ = pos_ >= rec.size() || is_separator(rec[pos_]);
  repeat_kind_ = kind;
  return !repeat_null_;
}

template <class T>
[[gnu::always_inline]] inline void ListRead::read_value(std::string_view rec, T& item) {
  constexpr Kind kind = kind_of<T>;
  // The value is built apart from item, so a failure leaves the caller's variable as it was.
  T value{};
  if constexpr (kind == Kind::complex) {
    if (Outcome o = read_complex(*in_, pos_, item_, value); !o) {
      fail(std::move(o));
      return;
    }
    repeat_value_ = value;
  } else {
    const char* begin = rec.data() + pos_;
    const char* end = rec.data() + rec.size();
    const auto lexed = [&] {
      if constexpr (kind == Kind::integer) {
        return lexing::lex_integer(begin, end);
      } else {
        return lexing::lex_real(begin, end);
      }
    }();
    if (!lexed) {
      fail(numbered_error(lexed.fault, item_));
      return;
    }
    value = lexed.value;
    pos_ = static_cast<std::size_t>(lexed.end - rec.data());
    if constexpr (kind == Kind::integer) {
      // The value is kept whether or not a count came before it; take() uses it only while repeat_
      // is above zero.
      repeat_integer_ = value;
    } else {
      // im may still hold part of an earlier complex value; the type check in take_repeated()
      // keeps it from reaching an item.
      repeat_value_.re = value;
    }
  }
  item = value;
}

template <class T>
void ListRead::take(T& item) {
  if (finished_ || !ok() || complete_) return;
  // Nulls and repeated values count too, so the number in a message is the item's place in the
  // request.
  ++item_;
  if (repeat_ > 0) {
    take_repeated(item);
    return;
  }
  std::string_view rec;
  // The order matters: repeat_count() indexes the record at pos_, which is valid only once
  // begin_value() has returned true.
  if (!begin_value(rec) || !repeat_count(rec, kind_of<T>)) return;
  read_value(rec, item);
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
  // Success and end of file go through settle() as well, not just errors.
  return detail::settle(read_line_from(*in, text), handled, where, detail::locus_of_unit(unit));
}

Outcome read_line(detail::LineSource& source, std::span<char> text) { return read_line_from(source, text); }

}  // namespace records
