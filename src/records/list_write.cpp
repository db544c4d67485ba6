/*
 * Turns items into record text and hands it to a unit, free-form as one record or through a format
 * that can yield several. Both writers finish the text in one shared static batch before emitting,
 * so a failure while building emits nothing. As the batch and the format cache are static, calls
 * must not overlap.
 */
#include "records/list_write.h"

#include <new>
#include <span>

#include "records/channel_table.h"
#include "records/format_program.h"
#include "records/list_text.h"
#include "records/termination.h"

namespace records {
namespace {

using detail::RecordBatch;

// One buffer for every request: a run writes thousands of records of a few sizes.
RecordBatch& reusable_batch() {
  static RecordBatch batch;
  batch.clear();
  return batch;
}

}  // namespace

Outcome write_list(int unit, std::initializer_list<OutItem> items, Handles handled, Where where) {
  std::string& record = reusable_batch().text;
  bool fits = true;
  try {
    fits = append_list_record(std::span<const OutItem>(items.begin(), items.size()), record);
  } catch (const std::bad_alloc&) {
    return detail::settle({Status::no_memory, {}}, handled, where, detail::locus_of_unit(unit));
  }
  if (!fits)
    return detail::settle({Status::error, detail::record_too_long()}, handled, where, detail::locus_of_unit(unit));
  return detail::emit_record(unit, record, handled, where);
}

Outcome write_formatted(int unit, std::string_view format, std::initializer_list<OutItem> items, Handles handled,
                        Where where) {
  // The curve writes thousands of rows with one format: read it once.
  static std::string cached_text;
  static detail::FormatProgram program;
  static bool cached = false;
  Outcome outcome;
  if (!cached || format != cached_text) {
    // The old key must stop matching before parsing starts: a failed parse may leave program
    // changed while cached_text still names the earlier format.
    cached = false;
    outcome = detail::parse_format(format, program);
    if (outcome) {
      cached_text.assign(format);
      cached = true;
    }
  }
  RecordBatch& batch = reusable_batch();
  if (outcome) {
    try {
      outcome = detail::apply_format(program, std::span<const OutItem>(items.begin(), items.size()), batch);
    } catch (const std::bad_alloc&) {
      outcome = {Status::no_memory, {}};
    }
  }
  // A request that fails writes none of its records.
  if (!outcome) return detail::settle(std::move(outcome), handled, where, detail::locus_of_unit(unit));
  std::size_t begin = 0;
  // Records lie end to end in the text: ends of 5 and 9 give characters 0 to 4, then 5 to 8. A
  // refusal stops the loop after earlier records have gone out.
  for (std::size_t end : batch.ends) {
    Outcome emitted =
        detail::emit_record(unit, std::string_view(batch.text).substr(begin, end - begin), handled, where);
    if (!emitted) return emitted;
    begin = end;
  }
  return {};
}

}  // namespace records
