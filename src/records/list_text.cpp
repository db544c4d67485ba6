/*
 * Builds one free-form output record in the caller's string, choosing the blanks between items
 * here and leaving the digits to number_text; it stops at the first item that would pass the
 * length limit.
 */
#include "records/list_text.h"

#include "records/format_program.h"
#include "records/number_text.h"

namespace records {
namespace {

bool append_item(const OutItem& item, std::string& record) {
  // Declared outside the switch because piece may view its characters until the append.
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

bool append_list_record(std::span<const OutItem> items, std::string& record) {
  bool after_text = false;
  bool first = true;
  for (const OutItem& item : items) {
    const bool is_text = item.kind() == OutItem::Kind::text;
    // The items "a", "b" and 1 give " ab 1".
    if (first || !(after_text && is_text)) record.push_back(' ');
    first = false;
    after_text = is_text;
    if (!append_item(item, record)) return false;
  }
  return true;
}

}  // namespace records
