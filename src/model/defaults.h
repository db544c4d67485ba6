#pragma once
// Every default of the library's requests, in one place: the structs' member
// initialisers read them here, and bendoscope._core exports them as
// `defaults`, which the package's signatures and the tools read in turn.
#include <cstddef>

#include "model/theory.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/setting.h"
#include "takagi_taupin/solver.h"

namespace model {

// The forward beam's attenuation (attenuation.h names what each one counts).
enum class Attenuation : unsigned char {
  photo,  // photoabsorption only: the program's MU
  total,  // photoabsorption plus the scattering the table gives
};

namespace defaults {

// The points of an automatic range, in either theory.
inline constexpr long long points = takagi_taupin::default_range_points;
// The largest error allowed in a Takagi–Taupin point's diffracted and transmitted fraction.
inline constexpr double tolerance = takagi_taupin::default_tolerance;
inline constexpr Theory theory = Theory::takagi_taupin;
// What a front end that builds the extra-attenuation table asks for (the package builds it from
// xraylib). A request made without a table, as in C++, starts from photo, the one choice that
// needs none (AttenuationOptions).
inline constexpr Attenuation attenuation = Attenuation::total;
inline constexpr unsigned threads = 0;  // every core
// Points or angles worked through between two looks at a cancel flag.
inline constexpr std::size_t cancel_poll_interval = takagi_taupin::cancel_poll_interval;
inline constexpr takagi_taupin::Holding holding = takagi_taupin::Holding::free;

}  // namespace defaults
}  // namespace model
