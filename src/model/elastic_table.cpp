/*
 * Parses the compiled-in tab-separated text into rows and finds one of them by name. Blank lines
 * and those starting with '#' are dropped, the first line left is skipped as the column names, and
 * every later one must parse whole or the call throws. No result is cached: each lookup parses the
 * full text again, so one malformed row makes the lookup of a good one throw too.
 */
#include "model/elastic_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace model {
namespace {

// The parts are views into `text`, whose storage must outlive them. Neighbouring separators give
// an empty part: "a\t\tb" split at tabs is "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(by, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

double number(std::string_view field, std::string_view row) {
  double v = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
  // from_chars stops at the first character it cannot use, so the end check is what refuses
  // "165.7x". Written as !(v > 0.0), the test refuses NaN too.
  if (error != std::errc{} || end != field.data() + field.size() || !(v > 0.0))
    throw std::logic_error("elastic-constant table: not a positive number '" + std::string(field) +
                           "' in: " + std::string(row));
  return v;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for most negative values, which a plain char may hold;
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<ElasticConstants> elastic_table() {
  std::vector<ElasticConstants> rows;
  bool header = true;
  for (std::string_view line : split(elastic_table_text(), '\n')) {
    if (line.empty() || line.front() == '#') continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    const auto f = split(line, '\t');
    if (f.size() != 8) throw std::logic_error("elastic-constant table: a row needs 8 fields: " + std::string(line));
    for (std::string_view field : f)
      if (field.empty()) throw std::logic_error("elastic-constant table: an empty field in: " + std::string(line));
    // The seventh field is in ångström: 5.431 there becomes 5.431e-10 m.
    rows.push_back({.crystal = std::string(f[0]),
                    .C11_GPa = number(f[1], line),
                    .C12_GPa = number(f[2], line),
                    .C44_GPa = number(f[3], line),
                    .temperature = std::string(f[4]),
                    .elastic_source = std::string(f[5]),
                    .lattice_constant_m = number(f[6], line) * 1e-10,
                    .lattice_source = std::string(f[7])});
  }
  return rows;
}

std::optional<ElasticConstants> elastic_constants(std::string_view crystal) {
  // The loop keeps the temporary vector alive until it ends, so the row can be moved out of it. Of
  // two rows with one name the first wins.
  for (ElasticConstants& row : elastic_table())
    if (same_name(row.crystal, crystal)) return std::move(row);
  return std::nullopt;
}

}  // namespace model
