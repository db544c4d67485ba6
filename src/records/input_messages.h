#pragma once
// Every message text of the input side of the channel layer. %d is an item
// or channel number, %s a type name; they are filled in order of appearance.
#include <string_view>

namespace records::input_messages {

inline constexpr std::string_view read_on_write_channel = "Cannot read from file opened for WRITE";
inline constexpr std::string_view channel_not_open = "Channel %d is not open";

inline constexpr std::string_view zero_repeat = "Zero repeat count in item %d of list input";
inline constexpr std::string_view repeat_overflow = "Repeat count overflow in item %d of list input";
inline constexpr std::string_view wrong_type = "Read type %s where %s was expected for item %d";

inline constexpr std::string_view bad_integer = "Bad integer for item %d in list input";
inline constexpr std::string_view integer_overflow = "Integer overflow while reading item %d";

inline constexpr std::string_view bad_real = "Bad real number in item %d of list input";
inline constexpr std::string_view bad_infinity = "Bad infinity in item %d of list input";
inline constexpr std::string_view bad_nan = "Bad not-a-number in item %d of list input";

inline constexpr std::string_view bad_part = "Bad floating point number for item %d";
inline constexpr std::string_view bad_complex = "Bad complex value in item %d of list input";

// Names of the item types in the type message, by item kind.
inline constexpr std::string_view integer_type = "INTEGER";
inline constexpr std::string_view real_type = "REAL";
inline constexpr std::string_view complex_type = "COMPLEX";

}  // namespace records::input_messages
