#pragma once
// The twelve records of the input file, and the changes the run parameters
// undergo before they are used.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace run {

// Opens, reads and closes the input file. Records 1 and 2 are taken whole;
// records 3 to 12 hold one value each. Any failure ends the run with the
// error report; a null value keeps the default.
void read_input_file(Parameters& p);

// The same reads for the library, which must not end the process or write:
// from the text of an input file, or from a file read whole (a regular file
// of at most max_input_file_bytes). The values read so far stay in `p`; the
// first failure comes back with the program's message text ("End of file",
// "Bad real number in item 1 of list input", ...) and the 1-based number of
// the record it met (one past the last at the end of the file; 0 when the
// file itself cannot be read, with the system's text).
struct InputFileFault {
  std::string message;
  std::size_t line = 0;
};
inline constexpr std::size_t max_input_file_bytes = std::size_t{1} << 20;
std::optional<InputFileFault> read_input_text(std::string_view text, Parameters& p);
std::optional<InputFileFault> read_input_path(const std::string& path, Parameters& p);

// A thickness of exactly 0 stands for 1000 mm, a radius of exactly 0 for 1.0e6 m:
// the values then stand as they are used, each in its own unit.
void replace_zero_values(Parameters& p);

}  // namespace run
