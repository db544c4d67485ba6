/*
 * Walks a crystal data file in its fixed order, captions alternating with data, and fills the
 * store's tables as it goes. Reader carries the shared state: once a failure is noted in its
 * result, every later request returns at once, so the layout can be written as a straight sequence
 * with few checks. Each count is tested before it bounds a loop over the fixed-size tables. The
 * caller learns the outcome only from the returned CrystalRead.
 */
#include "structure/crystal_read.h"

#include <array>
#include <cstdint>

#include "numeric/extended.h"
#include "records/list_read.h"
#include "structure/message_lines.h"
#include "structure/messages.h"

namespace structure {
namespace {

using numeric::ld;
using records::Outcome;
using records::Where;

constexpr std::size_t caption_length = 80;
// The newest format version this reader knows, as a single-precision value.
constexpr double newest_version = static_cast<double>(2.3F);
constexpr double version_tolerance = 0.00001;
constexpr std::int32_t supported_type = 1;

// A failure ends the read: the first one is kept and later requests are not made.
struct Reader {
  const CrystalInput& input;
  CrystalRead result;

  bool failed() const { return result.fault != CrystalRead::Fault::none; }

  // Requests on a channel take errors and the end of the file back themselves.
  records::ListRead request() const {
    if (input.source != nullptr) return records::ListRead(*input.source);
    return records::ListRead(input.unit, records::Handles::error);
  }

  // Must run after each request; a true outcome means success. End of file is told apart from
  // other failures because the caller ends the run differently for it.
  void settle(const Outcome& outcome, const Where& where) {
    if (outcome || failed()) return;
    result.fault = outcome.is_end_of_file() ? CrystalRead::Fault::ends_early : CrystalRead::Fault::bad_value;
    result.request = where;
  }

  void reject(std::string line) {
    if (failed()) return;
    result.fault = CrystalRead::Fault::rejected;
    result.rejection = std::move(line);
  }

  // The default argument is evaluated at the call, so a failure is pinned to the request in the
  // layout and not to this helper. A parameter pack rules that out in values(), whose callers pass
  // it themselves.
  void skip_caption(Where where = Where::current()) {
    if (failed()) return;
    std::array<char, caption_length> caption;
    if (input.source != nullptr) {
      settle(records::read_line(*input.source, caption), where);
    } else {
      settle(records::read_line(input.unit, caption, records::Handles::error, where), where);
    }
  }

  // One free-form request. It is over before its outcome is looked at.
  template <typename... Items>
  void values(Where where, Items&... items) {
    if (failed()) return;
    Outcome outcome;
    {
      records::ListRead read = request();
      (read(items), ...);
      outcome = read.finish();
    }
    settle(outcome, where);
  }

  // One request of `count` items, one per table entry; none when count <= 0.
  template <typename T, std::size_t N>
  void table(std::array<T, N>& entries, std::int32_t count, Where where = Where::current()) {
    // No check of `count` against N here: the layout rejects too large a count first, and that
    // failure stops this call.
    if (failed()) return;
    Outcome outcome;
    {
      records::ListRead read = request();
      for (std::int32_t j = 0; j < count; ++j) read(entries[j]);
      outcome = read.finish();
    }
    settle(outcome, where);
  }

  // The count and its coefficients share one request; the count is checked
  // before any coefficient is taken.
  void coefficients(CrystalStore& s, int kind, Where where = Where::current()) {
    if (failed()) return;
    std::int32_t count = s.nf0coeff[kind];
    bool count_ok = true;
    Outcome outcome;
    {
      records::ListRead read = request();
      read(count);
      // If the count itself cannot be read, count_ok stays true and the failure is settled as a
      // bad value, not as a rejected count.
      if (read.ok()) {
        count_ok = count >= min_coefficients && count <= max_coefficients;
        for (std::int32_t i = 0; count_ok && i < count; ++i) read(s.f0coeff[kind][i]);
      }
      outcome = read.finish();
    }
    // Goes before settle(), so a count out of range is what gets reported even if finishing the
    // request failed too.
    if (!count_ok) reject(list_line({messages::bad_coefficient_count, count}));
    settle(outcome, where);
    if (!failed()) s.nf0coeff[kind] = count;
  }
};

}  // namespace

CrystalRead read_crystal_layout(const CrystalInput& input, CrystalStore& s) {
  Reader r{input, {}};
  std::int32_t kinds = s.nbatom;
  std::int32_t points = s.npoint;

  r.skip_caption();  // title
  double version = 0.0;
  std::int32_t type = 0;
  r.values(Where::current(), version, type);
  if (r.failed()) return r.result;
  // Only a flag: reading goes on with a newer version.
  r.result.newer_version = ld(version) - ld(newest_version) > ld(version_tolerance);
  if (type != supported_type) r.reject(list_line({messages::unknown_type}));

  r.skip_caption();
  r.values(Where::current(), s.rn, s.d_spacing);

  r.skip_caption();
  r.values(Where::current(), kinds);
  if (!r.failed() && kinds > max_atom_kinds)
    r.reject(list_line({messages::too_many_atoms, std::int32_t{max_atom_kinds}}));

  r.skip_caption();
  r.table(s.atnum, kinds);
  r.skip_caption();
  r.table(s.fract, kinds);
  r.skip_caption();
  r.table(s.temper, kinds);
  r.skip_caption();
  r.table(s.g_0, kinds);

  r.skip_caption();
  for (std::int32_t j = 0; j < kinds && !r.failed(); ++j) {
    r.values(Where::current(), s.g[j]);
    r.values(Where::current(), s.g_bar[j]);
  }

  r.skip_caption();
  for (std::int32_t j = 0; j < kinds && !r.failed(); ++j) r.coefficients(s, j);

  r.skip_caption();
  r.values(Where::current(), points);
  if (!r.failed() && (points < min_energy_points || points > max_energy_points))
    r.reject(list_line({messages::bad_energy_point_count, points}));

  r.skip_caption();
  // The file runs point by point, the tables kind by kind: with 2 kinds, each point takes three
  // requests, its energy and then one f', f'' pair per kind.
  for (std::int32_t i = 0; i < points && !r.failed(); ++i) {
    r.values(Where::current(), s.energy[i]);
    for (std::int32_t j = 0; j < kinds && !r.failed(); ++j) r.values(Where::current(), s.fp[j][i], s.fpp[j][i]);
  }
  if (r.failed()) return r.result;

  s.nbatom = kinds;
  s.npoint = points;
  return r.result;
}

}  // namespace structure
