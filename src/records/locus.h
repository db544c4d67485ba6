#pragma once
#include <string_view>

namespace records {

// Where a failed request stood, for the locus line of an error report.
struct Locus {
  enum class Kind : unsigned char { none, unit, unit_with_file, open_file } kind = Kind::none;
  int unit = 0;
  std::string_view file;  // name as opened, trailing blanks removed
};

}  // namespace records
