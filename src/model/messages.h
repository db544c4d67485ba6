#pragma once
// The model's texts. The setup checks it shares with the program's run have
// their home in the Penning–Polder library.
#include <string_view>

#include "penning_polder/messages.h"

namespace model::text {

using penning_polder::text::warning_text;
using penning_polder::text::wrong_asymmetry;
using penning_polder::text::wrong_polarization;

// The library's own: a plate given to the Penning–Polder theory alone, which would ignore it.
inline constexpr std::string_view penning_polder_plate =
    "the Penning–Polder theory takes an isotropic Poisson ratio from the setup (poisson_ratio, --poisson), not a "
    "plate: give the setup the plate's free-plate ratio, which Plate.poisson_ratio(derived) gives, or ask for the "
    "theory takagi-taupin or both to solve the plate";

// The library's own: a Bragg case (derived.h) asked of the Penning–Polder theory, and of its Y.
inline constexpr std::string_view penning_polder_bragg =
    "the Penning–Polder theory is of Laue plates, whose diffracted beam leaves through the back surface; this "
    "setup is a Bragg case (|α − 180°| < θB, the diffracted beam leaving through the entrance surface): ask for "
    "the theory takagi-taupin";
inline constexpr std::string_view bragg_y =
    "Y is the Penning–Polder theory's deviation parameter, of Laue plates, and stands for no angle in a Bragg "
    "case: give theta_urad";

// A request's options (solve_options.h) and the ranges it asks for.
inline constexpr std::string_view too_few_points = "a curve needs at least 2 points";
inline constexpr std::string_view too_many_points = "points, more than a curve's limit of";
inline constexpr std::string_view threads_out_of_range = "must be 0 (every core) or a count up to";

}  // namespace model::text
