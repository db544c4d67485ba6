/*
 * Turns two table texts into maps for lookup by element, and keeps one parsed copy of each for the
 * life of the program. Both parsers hand for_each_line a callback that splits a row, checks its
 * fields and stores it in the parser's own map; an empty string back from the callback means the
 * row was accepted. for_each_line walks the text, skips what is not a row and puts the line number
 * in front of a fault. The split fields are views into the text, so whatever a table keeps is
 * copied out as a number or std::string.
 */
#include "element_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "embedded_data.h"
#include "number_parse.h"

namespace crystal_tool {
namespace {

// Splits at runs of blanks, so several blanks in a row make one separator and no field is ever
// empty. A blank line gives an empty vector.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (true) {
    pos = line.find_first_not_of(" \t\r", pos);
    if (pos == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", pos), line.size());
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Unlike fields_of, keeps empty fields: "a\t\tb" gives "a", "" and "b", so an empty column does
// not shift the ones after it. Spaces inside a field survive, and an empty line gives one empty
// field.
std::vector<std::string_view> tab_fields(std::string_view line) {
  // A CRLF file leaves its '\r' at the end of the line, where it would otherwise become part of
  // the last field.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Calls row(line) for each line that is neither blank nor a '#' comment; stops
// at the first fault.
template <typename Row>
std::string for_each_line(std::string_view text, Row row) {
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // Steps over the newline too. The last line may have none; then end is already text.size() and
    // the inner min stops end + 1 from running past it.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Skipped lines are counted as well, so the number in a fault matches what an editor shows.
    ++line_number;
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty() || fields.front().front() == '#') continue;
    std::string fault = row(line);
    if (!fault.empty()) return "line " + std::to_string(line_number) + ": " + fault;
  }
  return {};
}

// Writes z only when it returns no fault. The upper end is left open: a large Z is accepted here
// and simply never matches a lookup for a real element.
std::string atomic_number_fault(std::string_view field, int& z) {
  const std::optional<int> value = parse_int(field);
  if (!value || *value < 1) return "bad atomic number \"" + std::string(field) + "\"";
  z = *value;
  return {};
}

}  // namespace

Result<FormFactorTable> parse_form_factors(std::string_view text) {
  FormFactorTable table;
  std::string fault = for_each_line(text, [&](std::string_view line) -> std::string {
    const std::vector<std::string_view> fields = fields_of(line);
    // An exact count, 2 + 11 = 13 fields. The symbol in fields[1] is required but not read; rows
    // are keyed by Z.
    if (fields.size() != 2 + form_factor_count) return "expected Z, symbol and 11 coefficients";
    int z = 0;
    if (std::string f = atomic_number_fault(fields[0], z); !f.empty()) return f;
    FormFactor coefficients{};
    for (int i = 0; i < form_factor_count; ++i) {
      const std::optional<double> value = parse_finite_double(fields[2 + i]);
      if (!value) return "bad coefficient \"" + std::string(fields[2 + i]) + "\"";
      coefficients[i] = *value;
    }
    // emplace does not overwrite, so its false second value is what reveals a repeated Z.
    if (!table.emplace(z, coefficients).second) return "Z " + std::to_string(z) + " given twice";
    return {};
  });
  if (!fault.empty()) return Result<FormFactorTable>::failure(fault);
  return {table, {}};
}

Result<DebyeWallerTable> parse_debye_waller(std::string_view text) {
  DebyeWallerTable table;
  std::string fault = for_each_line(text, [&](std::string_view line) -> std::string {
    const std::vector<std::string_view> fields = tab_fields(line);
    constexpr std::size_t crystal = 0, atomic_number = 1, b_value = 3, chosen = 4, source = 7;
    // At least 8 fields; further columns after the source are allowed and ignored.
    if (fields.size() <= source) return "expected crystal, Z, symbol, B, choice, T, method and source";
    int z = 0;
    if (std::string f = atomic_number_fault(fields[atomic_number], z); !f.empty()) return f;
    const std::optional<double> b = parse_finite_double(fields[b_value]);
    if (!b || *b < 0.0) return "bad B \"" + std::string(fields[b_value]) + "\"";
    SourcedB entry{*b, std::string(fields[chosen]), std::string(fields[source])};
    const std::string name(fields[crystal]);
    // The two maps detect repeats separately, so an element may have a '*' row and also one row
    // for each named crystal.
    const bool fresh = name == "*" ? table.elemental.emplace(z, entry).second
                                   : table.by_crystal.emplace(std::pair{name, z}, entry).second;
    if (!fresh) return name + " Z " + std::to_string(z) + " given twice";
    return {};
  });
  if (!fault.empty()) return Result<DebyeWallerTable>::failure(fault);
  return {table, {}};
}

const ElementTables& shipped_tables() {
  // The texts are fixed at build time; a test proves they parse, so a fault
  // here leaves a table empty and every lookup in it reports the element.
  static const ElementTables tables = [] {
    // Runs once, on the first call. The result is static, so references into it stay valid until
    // the program ends.
    ElementTables t;
    if (Result<FormFactorTable> f = parse_form_factors(form_factor_file_text())) t.form_factors = *f.value;
    if (Result<DebyeWallerTable> d = parse_debye_waller(debye_waller_file_text())) t.debye_waller = *d.value;
    return t;
  }();
  return tables;
}

}  // namespace crystal_tool
