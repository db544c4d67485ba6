#pragma once
// Formats of formatted writes: the format text read into a small fixed program
// of descriptors, and that program applied to the items of one write request.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/e_field.h"
#include "records/out_item.h"
#include "records/outcome.h"

namespace records::detail {

inline constexpr int max_descriptors = 64;
inline constexpr int max_group_depth = 8;  // parentheses inside the outer pair
inline constexpr std::int32_t max_format_number = 1'000'000'000;
inline constexpr std::size_t max_record_length = 1'000'000'000;

// The failure of a request whose record would pass max_record_length.
std::string record_too_long();

struct Descriptor {
  enum class Kind : unsigned char { text, real, skip, scale, open, close };
  Kind kind = Kind::text;
  std::int32_t count = 1;  // repeats (text, real, open), places (skip), factor (scale)
  std::int16_t width = 0;  // real: Ew.d
  std::int16_t digits = 0;
  std::int16_t partner = 0;  // close: index of its open
};

inline constexpr int max_pass_steps = 64;

// A data descriptor met in one pass through a format, with the blanks passed
// over since the data descriptor before it and the scale factor set since then.
struct PassStep {
  std::int64_t blanks = 0;
  std::int32_t scale = 0;
  bool sets_scale = false;
  Descriptor::Kind kind = Descriptor::Kind::text;
  std::int16_t width = 0;
  std::int16_t digits = 0;
};

// steps[0] and steps[size - 1] are the format's own parentheses.
struct FormatProgram {
  std::array<Descriptor, max_descriptors> steps{};
  int size = 0;
  int revert = 0;         // a new record takes the format up again here
  bool has_data = false;  // some descriptor takes an item
  // One pass unrolled, for requests that end within it; unrolled is false
  // when the pass has more than max_pass_steps data descriptors.
  std::array<PassStep, max_pass_steps> pass{};
  int pass_size = 0;
  bool unrolled = false;
};

// Case and blanks do not matter. A, nX, kP, Ew.d and r(...) are known; a group
// must hold a descriptor that takes an item.
Outcome parse_format(std::string_view text, FormatProgram& program);

// The records of one request, one after another; record i ends at ends[i].
struct RecordBatch {
  std::string text;
  std::vector<std::size_t> ends;
  void clear() noexcept {
    text.clear();
    ends.clear();
  }
};

// Appends the records the items make under the program. On an error the batch
// holds what was built so far, which the caller drops.
Outcome apply_format(const FormatProgram& program, std::span<const OutItem> items, RecordBatch& batch);

}  // namespace records::detail
