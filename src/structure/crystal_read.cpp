#include "structure/crystal_read.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/channels.h"
#include "records/list_read.h"
#include "records/list_write.h"
#include "records/termination.h"
#include "structure/crystal_store.h"
#include "structure/messages.h"

namespace structure {
namespace {

using records::Handles;
using records::Outcome;
using ld = long double;

constexpr std::size_t caption_length = 80;
// The newest format version this reader knows, as a single-precision value.
constexpr double newest_version = static_cast<double>(2.3F);
constexpr double version_tolerance = 0.00001;
constexpr std::int32_t supported_type = 1;

void console(std::initializer_list<records::OutItem> items) { records::write_list(records::console_unit, items); }

// The failure text and the whole blank-padded name make one item.
[[noreturn]] void stop_naming_file(std::string_view text, const FileName& name) {
  std::string line(text);
  line.append(name.data(), name.size());
  console({std::string_view(line)});
  records::plain_stop();
}

[[noreturn]] void reject(std::initializer_list<records::OutItem> message) {
  console({messages::error});
  console({messages::module});
  console(message);
  records::plain_stop();
}

// Bad data is handled here; the end of the file is not, so it ends the run
// with the internal-error report at the request's line.
void settle(const Outcome& outcome, const FileName& name, const records::Where& request) {
  if (outcome) return;
  if (outcome.is_end_of_file()) records::internal_error_report(request);
  stop_naming_file(messages::read_failed, name);
}

void skip_caption(const FileName& name) {
  std::array<char, caption_length> caption;
  const auto request = records::Where::current();
  settle(records::read_line(crystal_unit, caption, Handles::error, request), name, request);
}

// One free-form request. It is over before its outcome can end the run.
template <typename... Items>
void read_values(const FileName& name, Items&... items) {
  Outcome outcome;
  const auto request = records::Where::current();
  {
    records::ListRead read(crystal_unit, Handles::error, request);
    (read(items), ...);
    outcome = read.finish();
  }
  settle(outcome, name, request);
}

// One request of `count` items, one per table entry; none when count <= 0.
template <typename T, std::size_t N>
void read_table(const FileName& name, std::array<T, N>& table, std::int32_t count) {
  Outcome outcome;
  const auto request = records::Where::current();
  {
    records::ListRead read(crystal_unit, Handles::error, request);
    for (std::int32_t j = 0; j < count; ++j) read(table[j]);
    outcome = read.finish();
  }
  settle(outcome, name, request);
}

// The count and its coefficients share one request; the count is checked
// before any coefficient is taken.
void read_coefficients(const FileName& name, CrystalStore& s, int kind) {
  std::int32_t count = s.nf0coeff[kind];
  bool count_ok = true;
  Outcome outcome;
  const auto request = records::Where::current();
  {
    records::ListRead read(crystal_unit, Handles::error, request);
    read(count);
    if (read.ok()) {
      count_ok = count >= min_coefficients && count <= max_coefficients;
      for (std::int32_t i = 0; count_ok && i < count; ++i) read(s.f0coeff[kind][i]);
    }
    outcome = read.finish();
  }
  if (!count_ok) reject({messages::bad_coefficient_count, count});
  settle(outcome, name, request);
  s.nf0coeff[kind] = count;
}

void check_version(double version, std::int32_t type) {
  if (ld(version) - ld(newest_version) > ld(version_tolerance)) {
    console({messages::warning});
    console({messages::module});
    console({messages::newer_version});
  }
  if (type != supported_type) reject({messages::unknown_type});
}

}  // namespace

void read_crystal_file(const FileName& name, double& RN, double& D_SPACING) {
  CrystalStore& s = crystal_store();
  const std::string_view path(name.data(), name.size());
  if (!records::open_for_reading(crystal_unit, path, Handles::error)) stop_naming_file(messages::open_failed, name);

  // The counts go into the store only once the whole file is in, so a store
  // left by a failed read still matches its tables.
  std::int32_t kinds = s.nbatom;
  std::int32_t points = s.npoint;

  skip_caption(name);  // title
  double version = 0.0;
  std::int32_t type = 0;
  read_values(name, version, type);
  check_version(version, type);

  skip_caption(name);
  read_values(name, s.rn, s.d_spacing);

  skip_caption(name);
  read_values(name, kinds);
  if (kinds > max_atom_kinds) reject({messages::too_many_atoms, std::int32_t{max_atom_kinds}});

  skip_caption(name);
  read_table(name, s.atnum, kinds);
  skip_caption(name);
  read_table(name, s.fract, kinds);
  skip_caption(name);
  read_table(name, s.temper, kinds);
  skip_caption(name);
  read_table(name, s.g_0, kinds);

  skip_caption(name);
  for (std::int32_t j = 0; j < kinds; ++j) {
    read_values(name, s.g[j]);
    read_values(name, s.g_bar[j]);
  }

  skip_caption(name);
  for (std::int32_t j = 0; j < kinds; ++j) read_coefficients(name, s, j);

  skip_caption(name);
  read_values(name, points);
  if (points < min_energy_points || points > max_energy_points) reject({messages::bad_energy_point_count, points});

  skip_caption(name);
  for (std::int32_t i = 0; i < points; ++i) {
    read_values(name, s.energy[i]);
    for (std::int32_t j = 0; j < kinds; ++j) read_values(name, s.fp[j][i], s.fpp[j][i]);
  }
  // Whatever follows the table is never read.
  records::close(crystal_unit);

  s.nbatom = kinds;
  s.npoint = points;
  s.filename = name;
  RN = s.rn;
  D_SPACING = s.d_spacing;
}

}  // namespace structure
