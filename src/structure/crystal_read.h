#pragma once
// The layout of a crystal data file, read record by record into a store. The
// reader writes nothing and never ends the run: what a failure means is left
// to its caller, the program's read call or the model library.
#include <string>

#include "records/line_source.h"
#include "records/outcome.h"
#include "structure/crystal_store.h"

namespace structure {

// The channel the program reads the crystal data file on; open only during the read.
inline constexpr int crystal_unit = 25;

// Where the records come from: an open channel, or a source of the caller's.
struct CrystalInput {
  int unit = crystal_unit;
  records::detail::LineSource* source = nullptr;  // used when set
};

struct CrystalRead {
  enum class Fault : unsigned char {
    none,
    bad_value,   // a value that cannot be read as the number required, or a failed read
    ends_early,  // the file ends before the layout is complete
    rejected,    // a count beyond the store's limits, or an unknown file type
  };
  Fault fault = Fault::none;
  records::Where request = records::Where::current();  // the request that failed
  std::string rejection;                               // the message line of a rejection
  bool newer_version = false;                          // the file's format version is newer than this reader's
};

// Fills the store's tables; the counts go in only once the whole file is in,
// so a store left by a failed read still matches its tables. Whatever follows
// the energy table is never read.
CrystalRead read_crystal_layout(const CrystalInput& input, CrystalStore& s);

}  // namespace structure
