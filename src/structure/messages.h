#pragma once
// Every console text of crystal_fh, in one place. Each is written as its own
// free-form record, some followed by a number in the same record.
#include <string_view>

namespace structure::messages {

inline constexpr std::string_view warning = "Warning: ";
inline constexpr std::string_view error = "Error: ";
inline constexpr std::string_view module = "Module     : CRYSTAL_FH";

// Reading the crystal data file. The first two are joined with the whole
// 80-character file name into one text.
inline constexpr std::string_view open_failed = " CRYSTAL_FH: Error opening file: ";
inline constexpr std::string_view read_failed = " CRYSTAL_FH: Error reading file: ";
inline constexpr std::string_view newer_version = "Message    : Data files do not corrspond to  current version.";
inline constexpr std::string_view unknown_type = "Message    : Data file type not yet implemented.";
inline constexpr std::string_view too_many_atoms = "Message    :  Maximum number of atoms allowad: ";
inline constexpr std::string_view bad_coefficient_count =
    "Message    : Number of form factor coefficients must lie between 1 and 11: ";
inline constexpr std::string_view bad_energy_point_count =
    "Message    : Number of energy points must lie between 2 and 1000: ";

// Compute call.
inline constexpr std::string_view energy_out_of_range = "Message    : Incoming photon energy is out of range: ";
inline constexpr std::string_view error_flag = "Error flag : ";
inline constexpr std::string_view ratio_too_large = "CRYSTAL_FH: ratio sin(theta)/lambda > 2";
inline constexpr std::string_view ratio_value = "    ratio : ";
inline constexpr std::string_view ratio_fit_may_fail = "    Paramatrizatiog for Fo may fail.";

}  // namespace structure::messages
