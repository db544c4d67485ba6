/*
 * Turns the text of a crystal data file into an immutable Crystal, or into an Error of kind
 * crystal_file. load_crystal fetches the bytes under a size cap and hands them to
 * crystal_from_text, which parses them into a fresh store, maps each reader fault to its message
 * and then lets impossible_value look for numbers that parsed but cannot be used. The store is
 * attached to the Crystal only after both stages pass, so the accessors can read it without checks
 * of their own.
 */
#include "model/crystal.h"

#include <cmath>
#include <optional>
#include <string>

#include "model/message_text.h"
#include "model/setup_limits.h"
#include "records/line_source.h"
#include "records/termination.h"
#include "records/whole_file.h"
#include "structure/crystal_read.h"
#include "structure/crystal_store.h"
#include "structure/message_lines.h"
#include "structure/messages.h"

namespace model {
namespace {

namespace messages = structure::messages;

Error file_error(std::string_view text, const std::string& path) {
  return {message_text(std::string(text) + path), Error::Kind::crystal_file};
}

// `why` is joined on after message_text has run, so it reaches the caller exactly as built here.
Error file_error(std::string_view text, const std::string& path, const std::string& why) {
  return {message_text(std::string(text) + path) + ": " + why, Error::Kind::crystal_file};
}

// A size of 0 or less counts as unknown and drops the number. 70000000 gives "70000000 bytes, over
// the limit of 64 MB (67108864 bytes) for a crystal file"; 0 starts at "over the limit".
std::string over_limit(long long bytes) {
  return (bytes > 0 ? std::to_string(bytes) + " bytes, over" : std::string("over")) + " the limit of " +
         std::to_string(max_crystal_file_bytes / (1024 * 1024)) + " MB (" + std::to_string(max_crystal_file_bytes) +
         " bytes) for a crystal file";
}

// Never empty: the optional return type only lets impossible_value return the result directly.
std::optional<std::string> refused(const char* what, double value, const char* allowed) {
  return std::string(what) + " = " + value_text(value) + ": " + allowed;
}

bool finite(const records::Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// Values the reader takes as they come but no computation can use: the
// first one out of its range, in the order of the file.
std::optional<std::string> impossible_value(const structure::CrystalStore& s) {
  // The comparison alone would let +infinity through, hence isfinite beside it.
  if (!std::isfinite(s.rn) || !(s.rn > 0.0)) return refused("RN", s.rn, "must be a finite value above 0 cm^-2");
  if (!std::isfinite(s.d_spacing) || !(s.d_spacing > 0.0))
    return refused("d-spacing", s.d_spacing, "must be a finite spacing above 0 cm");
  // Must precede the loops below: cast to size_t, a count of -1 would become a huge bound and run
  // off the tables. Zero passes and simply skips the per-kind checks.
  if (s.nbatom < 0)
    return "number of atom kinds = " + std::to_string(s.nbatom) + ": must lie between 0 and " +
           std::to_string(structure::max_atom_kinds);
  for (std::size_t j = 0; j < static_cast<std::size_t>(s.nbatom); ++j) {
    const std::string kind = " of atom kind " + std::to_string(j + 1);
    if (!std::isfinite(s.fract[j])) return refused(("occupancy" + kind).c_str(), s.fract[j], "must be finite");
    if (!std::isfinite(s.temper[j]))
      return refused(("temperature factor" + kind).c_str(), s.temper[j], "must be finite");
    if (!std::isfinite(s.g_0[j]))
      return refused(("forward geometrical factor" + kind).c_str(), s.g_0[j], "must be finite");
    if (!finite(s.g[j]) || !finite(s.g_bar[j])) return "geometrical factors" + kind + ": must be finite";
    // Only the first nf0coeff[j] coefficients are examined; slots past that count are ignored.
    for (std::int32_t i = 0; i < s.nf0coeff[j]; ++i)
      if (!std::isfinite(s.f0coeff[j][static_cast<std::size_t>(i)]))
        return refused(("form factor coefficient " + std::to_string(i + 1) + kind).c_str(),
                       s.f0coeff[j][static_cast<std::size_t>(i)], "must be finite");
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.npoint); ++i) {
    const std::string point = " at point " + std::to_string(i + 1) + " of the energy table";
    const double e = s.energy[i];
    if (!std::isfinite(e) || !(e > 0.0))
      return refused(("energy" + point).c_str(), e, "must be a finite energy above 0 eV");
    // Strictly ascending, so a repeated energy is refused too: 8000 followed by 8000 fails at the
    // second point. The earlier entry has already passed the finite test, so the comparison means
    // something.
    if (i > 0 && !(e > s.energy[i - 1]))
      return refused(("energy" + point).c_str(), e,
                     ("must be above the one before it, " + value_text(s.energy[i - 1]) + " eV").c_str());
    // One message covers both tables, so it quotes no value.
    for (std::size_t j = 0; j < static_cast<std::size_t>(s.nbatom); ++j)
      if (!std::isfinite(s.fp[j][i]) || !std::isfinite(s.fpp[j][i]))
        return "f' and f''" + point + " of atom kind " + std::to_string(j + 1) + ": must be finite";
  }
  return std::nullopt;
}

}  // namespace

double Crystal::RN() const noexcept { return store_->rn; }
double Crystal::D_SPACING() const noexcept { return store_->d_spacing; }
// The table is known to ascend once loaded, so its first entry is the lowest energy and its last
// the highest; no search is needed.
double Crystal::energy_min_eV() const noexcept { return store_->energy[0]; }
double Crystal::energy_max_eV() const noexcept { return store_->energy[static_cast<std::size_t>(store_->npoint - 1)]; }
int Crystal::atom_kinds() const noexcept { return store_->nbatom; }

Result<Crystal> crystal_from_text(std::string_view text, std::string path) {
  auto store = std::make_shared<structure::CrystalStore>();
  records::detail::LineSource source;
  source.attach_text(text);
  const structure::CrystalRead read = structure::read_crystal_layout({.source = &source}, *store);
  Crystal crystal;
  // Kept on the Crystal, so the warning is lost if a later step returns an Error.
  if (read.newer_version) crystal.warnings_.push_back(message_text(structure::newer_version_warning()));
  switch (read.fault) {
    case structure::CrystalRead::Fault::none:
      break;
    case structure::CrystalRead::Fault::rejected:
      return Error{message_text(structure::error_message({std::string_view(read.rejection)})),
                   Error::Kind::crystal_file};
    case structure::CrystalRead::Fault::ends_early:
      return Error{"CRYSTAL_FH: The file ends before its tables are complete: " + path + '\n' +
                       message_text(records::end_not_handled),
                   Error::Kind::crystal_file};
    case structure::CrystalRead::Fault::bad_value:
      return file_error(messages::read_failed, path);
  }
  // Runs only on a complete read, since it trusts the counts and tables the reader filled in.
  if (std::optional<std::string> fault = impossible_value(*store))
    return file_error(messages::read_failed, path, *fault);
  // From here the store is reachable only as const, which is what lets copies of the Crystal share
  // it.
  crystal.store_ = std::move(store);
  crystal.path_ = std::move(path);
  return crystal;
}

Result<Crystal> load_crystal(const std::string& path) {
  const records::WholeFile file = records::read_whole_file(path, max_crystal_file_bytes);
  switch (file.fault) {
    case records::WholeFile::Fault::none:
      break;
    case records::WholeFile::Fault::open:
      return file_error(messages::open_failed, path);
    case records::WholeFile::Fault::not_regular:
      return file_error(messages::open_failed, path, std::string(file.kind) + ", not a regular file");
    case records::WholeFile::Fault::too_big:
      return file_error(messages::open_failed, path, over_limit(file.size));
    case records::WholeFile::Fault::read:
      return file_error(messages::read_failed, path);
  }
  // `file` owns the text and lives until this call returns, so the view stays valid throughout the
  // parse.
  return crystal_from_text(file.text, path);
}

}  // namespace model
