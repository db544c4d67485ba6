#include "records/list_write.h"

#include <new>
#include <span>

#include "records/channel_table.h"
#include "records/format_program.h"
#include "records/number_text.h"

namespace records {
namespace {

using detail::RecordBatch;

// One buffer for every request: a run writes thousands of records of a few sizes.
RecordBatch& reusable_batch() {
  static RecordBatch batch;
  batch.clear();
  return batch;
}

bool append_item(const OutItem& item, std::string& record) {
  detail::NumberText number;
  std::string_view piece;
  switch (item.kind()) {
    case OutItem::Kind::text:
      piece = item.text();
      break;
    case OutItem::Kind::integer:
      number = detail::integer_text(item.integer());
      piece = number.view();
      break;
    case OutItem::Kind::real:
      number = detail::real_text(item.real());
      piece = number.view();
      break;
    case OutItem::Kind::complex:
      number = detail::complex_text(item.complex());
      piece = number.view();
      break;
  }
  if (record.size() + piece.size() > detail::max_record_length) return false;
  record.append(piece);
  return true;
}

}  // namespace

Outcome write_list(int unit, std::initializer_list<OutItem> items, Handles handled, Where where) {
  std::string& record = reusable_batch().text;
  bool fits = true;
  try {
    // Every record begins with a blank; items are parted by one, except two texts in a row.
    bool after_text = false;
    bool first = true;
    for (const OutItem& item : items) {
      const bool is_text = item.kind() == OutItem::Kind::text;
      if (first || !(after_text && is_text)) record.push_back(' ');
      first = false;
      after_text = is_text;
      if (!append_item(item, record)) {
        fits = false;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return detail::settle({Status::no_memory, {}}, handled, where, detail::locus_of_unit(unit));
  }
  if (!fits)
    return detail::settle({Status::error, detail::record_too_long()}, handled, where,
                          detail::locus_of_unit(unit));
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
  for (std::size_t end : batch.ends) {
    Outcome emitted =
        detail::emit_record(unit, std::string_view(batch.text).substr(begin, end - begin), handled, where);
    if (!emitted) return emitted;
    begin = end;
  }
  return {};
}

}  // namespace records
