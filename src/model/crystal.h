#pragma once
// A crystal data file loaded into a value. Loading reads the file with the
// program's own reader and checks, but never ends the process: every failure
// comes back as an Error with the text the program would have written.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace structure {
struct CrystalStore;
}

namespace model {

// Immutable once loaded; copies share the tables, so several crystals can be
// alive at once and one can serve many threads.
class Crystal {
 public:
  // The name it was loaded from.
  const std::string& path() const noexcept { return path_; }
  // e^2/(mc^2)/V in cm^-2 and the lattice spacing of the reflection in cm, as read.
  double RN() const noexcept;
  double D_SPACING() const noexcept;
  // The photon energies the file's tables cover, eV.
  double energy_min_eV() const noexcept;
  double energy_max_eV() const noexcept;
  int atom_kinds() const noexcept;
  // Texts the read wrote without stopping (a newer format version).
  const std::vector<std::string>& warnings() const noexcept { return warnings_; }

  // The tables, for the library's own computations.
  const structure::CrystalStore& store() const noexcept { return *store_; }

 private:
  friend Result<Crystal> crystal_from_text(std::string_view text, std::string path);
  Crystal() = default;
  std::shared_ptr<const structure::CrystalStore> store_;
  std::string path_;
  std::vector<std::string> warnings_;
};

// The largest crystal data file the library reads; real ones hold a few hundred kB.
inline constexpr std::size_t max_crystal_file_bytes = std::size_t{64} << 20;

// Errors, all of kind crystal_file: "CRYSTAL_FH: Error opening file: <path>",
// followed by ": <why>" for anything but a regular file (a folder, a FIFO, a
// device: refused before any read, never waited on) and for a file over
// max_crystal_file_bytes; "CRYSTAL_FH: Error reading file: <path>"; and those
// of crystal_from_text.
Result<Crystal> load_crystal(const std::string& path);

// The same from the text of a crystal data file; `path` only names it.
// Errors: "CRYSTAL_FH: Error reading file: <path>" for a malformed value, or
// followed by ": <value> = <v>: <allowed range>" for a value no computation can
// use (RN or d-spacing not finite and positive, a negative number of atom
// kinds, a table value that is not finite, an energy table that does not
// ascend); for a file that ends early, "CRYSTAL_FH: The file ends before its
// tables are complete: <path>" and the program's internal-error text; a broken
// limit or an unknown file type, the three lines of the program's message
// ("Error:", "Module     : CRYSTAL_FH", "Message    : ...").
Result<Crystal> crystal_from_text(std::string_view text, std::string path);

}  // namespace model
