#pragma once
// Where a Penning–Polder curve is not to be trusted: flags, each with a reason a
// user can read, found from the derived quantities and the curve's summary
// alone, with no Takagi–Taupin solve, so that a scan can carry them on every row.
//
// The departure estimate was fitted on settings solved in both theories and
// tested on others (tools/theory_study/README.md has the study and its figures).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/derived.h"
#include "model/plate.h"
#include "model/summary.h"

namespace model {

namespace flag_id {
inline constexpr std::string_view peak_above_1 = "peak_above_1";
inline constexpr std::string_view beta_positive = "beta_positive";
inline constexpr std::string_view flat_plate = "flat_plate";
inline constexpr std::string_view radius_below_rmin = "radius_below_rmin";
// A plate was given (for the Takagi–Taupin curve beside it): the Penning–Polder curve is of an
// isotropic plate of the setup's Poisson ratio all the same.
inline constexpr std::string_view isotropic_plate = "isotropic_plate";
// The estimate says the FWHM or the integrated reflectivity departs from
// Takagi–Taupin's by more than 10 %.
inline constexpr std::string_view departs = "departs_from_takagi_taupin";
// The estimate says within 10 %, but the setting lies near the boundary.
inline constexpr std::string_view near_departure = "near_departure_boundary";
}  // namespace flag_id

struct Flag {
  std::string id;      // one of flag_id
  std::string reason;  // one sentence, with the setting's own figures
};

// The widths, µrad, and the terms of the departure score. Each term is 1 where
// its effect alone takes the Penning–Polder width or integral some 10 % away
// from Takagi–Taupin's; the score is their sum.
struct DepartureEstimate {
  bool known = false;         // false when the Takagi–Taupin setting of the setup is rejected
  double darwin_urad = 0.0;   // full Darwin width of the setting
  double plateau_urad = 0.0;  // the Penning–Polder plateau: |BETA| t YSCALE
  // The ray-optics width: the span of angles over which the Bragg condition,
  // shifted by the bending, is met somewhere in the depth of the plate; the
  // Takagi–Taupin plateau. Of the plate given, else of the isotropic free plate.
  double ray_urad = 0.0;
  bool of_plate = false;          // the ray-optics width is that of a plate given other than the setup's own
  double mu_t_over_gamma0 = 0.0;  // absorption along the incident path
  double FRACT = 0.0;             // the Penning–Polder share of new wavefields
  // Terms: the plateau's width against the ray-optics one (|ln|), the plate
  // bent by less than a few Darwin widths, absorption, the share FRACT of new
  // wavefields of a strong bending. BETA > 0 and a flat plate score above 1 by
  // themselves.
  double geometry = 0.0, weak_bending = 0.0, absorption = 0.0, new_wavefields = 0.0, beta_positive = 0.0;
  double score = 0.0;
};
// With a plate, against the Takagi–Taupin curve of that plate: its ray-optics width is the
// plate's own (the Penning–Polder plateau stays that of the setup's Poisson ratio). Not known
// either when the plate is refused.
DepartureEstimate departure_estimate(const Derived& d, const std::optional<Plate>& plate = std::nullopt);

// Scores between these two are near the boundary: the flag text says so.
inline constexpr double departure_near_low = 0.7;
inline constexpr double departure_near_high = 1.4;

// The flags of a Penning–Polder curve of `d` whose total `pp_summary`
// summarizes, in the order of flag_id; none for a curve that can be trusted.
// `plate`: the one its Takagi–Taupin curve is of, when one is given beside it.
std::vector<Flag> penning_polder_flags(const Derived& d, const Summary& pp_summary,
                                       const std::optional<Plate>& plate = std::nullopt);

}  // namespace model
