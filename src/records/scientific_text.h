#pragma once
// Reading back what std::to_chars writes in scientific form: "d[.ddd]e±dd",
// with a third exponent digit from 1e100 on.
namespace records::detail {

struct ScientificTail {
  const char* e;  // the letter e, just after the digits
  int exponent;   // the decimal exponent of the first digit
};

// `end` is the end of the text that to_chars wrote.
[[gnu::always_inline]] inline ScientificTail scientific_tail(const char* end) noexcept {
  const bool three = end[-5] == 'e';
  const char* e = end - (three ? 5 : 4);
  const int magnitude =
      three ? (e[2] - '0') * 100 + (e[3] - '0') * 10 + (e[4] - '0') : (e[2] - '0') * 10 + (e[3] - '0');
  return {e, e[1] == '-' ? -magnitude : magnitude};
}

}  // namespace records::detail
