#pragma once
// Free-form (list-directed) reads and whole-line reads on input channels.
//
//   records::ListRead read(25, records::Handles::error);
//   read(version)(type);
//   records::Outcome outcome = read.finish();
//
// Items are read in call order, so a count read early can size the rest of the
// same request. After a failed item the later calls do nothing.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "records/complex_value.h"
#include "records/line_source.h"
#include "records/outcome.h"

namespace records {

class ListRead {
 public:
  explicit ListRead(int unit, Handles handled = Handles::none, Where where = Where::current());
  // From a record source of the caller's, outside the channel table: every
  // outcome comes back to the caller, and nothing ends the run.
  explicit ListRead(detail::LineSource& source);
  ~ListRead();
  ListRead(const ListRead&) = delete;
  ListRead& operator=(const ListRead&) = delete;

  ListRead& operator()(std::int32_t& item);
  ListRead& operator()(double& item);
  ListRead& operator()(Complex& item);

  bool ok() const noexcept { return outcome_.status == Status::ok; }
  // Ends the request: the rest of the current record is skipped.
  Outcome finish();

 private:
  enum class Kind : unsigned char { integer, real, complex };
  template <class T>
  static constexpr Kind kind_of = std::is_same_v<T, std::int32_t> ? Kind::integer
                                  : std::is_same_v<T, double>     ? Kind::real
                                                                  : Kind::complex;
  // One item: the pending repeated value, a null, or a value from the record.
  template <class T>
  void take(T& item);
  template <class T>
  void take_repeated(T& item);
  // Up to where the item's text begins, in `rec` (the current record); false
  // when no value follows: a failure, the slash that ends the input, or a null.
  bool begin_value(std::string_view& rec);
  // An r* before the value: false on a failure and for r null values.
  bool repeat_count(std::string_view rec, Kind kind);
  // The value from the record, kept for the repeats that follow.
  template <class T>
  void read_value(std::string_view rec, T& item);
  void fail(Outcome outcome);

  static constexpr int no_unit = -1;
  int unit_;
  Handles handled_;
  Where where_ = Where::current();
  detail::LineSource* in_;  // nullptr when the channel cannot be read
  Outcome outcome_;
  bool finished_ = false;
  // State of one request; it lives only as long as the request.
  std::size_t pos_ = 0;       // next unread character of the current record
  int item_ = 0;              // 1-based number of the item being read
  bool complete_ = false;     // a slash ended the input
  std::int32_t repeat_ = 0;   // items still to take the repeated value
  bool repeat_null_ = false;  // the repeat gives null values
  Kind repeat_kind_ = Kind::real;
  std::int32_t repeat_integer_ = 0;
  Complex repeat_value_{};  // a repeated real is kept in re
};

// Reads the next record into `text`, blank-padded or cut to its length.
Outcome read_line(int unit, std::span<char> text, Handles handled = Handles::none, Where where = Where::current());
// The same from a record source of the caller's; the outcome always comes back.
Outcome read_line(detail::LineSource& source, std::span<char> text);

}  // namespace records
