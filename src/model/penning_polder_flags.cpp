/*
 * Judges from the derived setup how far a Penning–Polder curve strays from the Takagi–Taupin one,
 * and words the findings as flags. departure_estimate() turns two widths, the absorption, FRACT
 * and the sign of BETA into terms whose sum is the score. penning_polder_flags() tests the peak,
 * BETA and the radius directly, then takes the flat-plate and departure flags from that estimate,
 * with departure_causes() naming its largest terms. An estimate that is not known has zeros in its
 * numbers, so `known` must be tested before they are used.
 */
#include "model/penning_polder_flags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "model/takagi_taupin_curve.h"
#include "takagi_taupin/automatic_range.h"

namespace model {
namespace {

// The scales of the departure score's terms, fitted on settings solved in both
// theories (tools/theory_study/analyze.py holds the same values).
constexpr double geometry_ratio = 0.17;  // |plateau/ray - 1| that counts 1 alone
constexpr double weak_darwin = 1.0;      // Darwin widths per plateau width that count 1
constexpr double absorption_mu_t = 0.9;  // mu t / gamma0 that counts 1
constexpr double new_wavefields = 0.9;   // FRACT that counts 1
// Added whole when BETA > 0. It exceeds departure_near_high (1.4) by itself, so with no negative
// term beside it such a curve is not called near the boundary.
constexpr double beta_positive_term = 2.0;
constexpr double term_cap = 100.0;  // a flat plate's terms are infinite

// snprintf cuts a longer result at 47 characters instead of overrunning the buffer.
std::string fixed(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Three significant digits, without an exponent for the usual sizes.
std::string sig(double v) {
  // The exponent comes in from about 1000 up and below 1e-4: 232 stays 232, while 1234 becomes
  // 1.23e+03.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// Pairs the terms that apply with a phrase each, sorts them from the largest down and joins those
// of at least a quarter of the score. Terms of 1.1, 0.6 and 0.3 make a score of 2 and a cut at
// 0.5, so the first two are named and the third is dropped.
std::string departure_causes(const DepartureEstimate& e) {
  std::vector<std::pair<double, std::string>> causes;
  if (e.beta_positive > 0) causes.emplace_back(e.beta_positive, "BETA > 0");
  // Zero is taken apart because the phrases below divide by plateau_urad. The weak-bending term is
  // at its cap here and the geometry term may be as well; one phrase stands for both.
  if (e.plateau_urad == 0.0) {
    // A flat or symmetric plate: neither width says anything more.
    causes.emplace_back(e.weak_bending, "the Penning–Polder theory sees no bending (BETA = 0)");
  } else if (e.geometry > 0) {
    causes.emplace_back(e.geometry, "the ray-optics width of the bending" +
                                        std::string(e.of_plate ? " of the plate given" : "") + ", " + sig(e.ray_urad) +
                                        " µrad, is " + sig(e.ray_urad / e.plateau_urad) + " times its plateau of " +
                                        sig(e.plateau_urad) + " µrad");
  }
  if (e.plateau_urad > 0.0)
    causes.emplace_back(e.weak_bending, "the bending spreads the curve over " + sig(e.plateau_urad / e.darwin_urad) +
                                            " Darwin widths (" + sig(e.darwin_urad) + " µrad) only");
  causes.emplace_back(e.absorption, "absorption mu t / gamma0 = " + sig(e.mu_t_over_gamma0));
  causes.emplace_back(e.new_wavefields,
                      "a strong bending sends a share FRACT = " + sig(e.FRACT) + " into new wavefields");
  std::sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text;
  for (const auto& [term, why] : causes) {
    // Five equal terms would each be a fifth of the score, under the quarter, so the largest is
    // let through while the text is still empty. The order is descending, so the first term that
    // fails ends the list.
    if (term < 0.25 * e.score && !text.empty()) break;
    if (term <= 0.0) break;
    text += (text.empty() ? "" : "; ") + why;
  }
  return text;
}

// What the Penning–Polder curve bends in place of the plate given, with both Poisson ratios.
std::string isotropic_plate_reason(const Derived& d, const Plate& plate) {
  std::string text = "the Penning–Polder curve is of an isotropic plate of the setup's Poisson ratio " +
                     sig(d.setup.poisson_ratio) + ", free to take its saddle shape, not of the plate given";
  const Result<double> own = plate_poisson_ratio(plate, d);
  // For a plate without a material plate_poisson_ratio() returns the setup's ratio, which the text
  // has already given. When the ratio is refused, the clause is left out and the reason still
  // reads as a sentence.
  const bool named_own = !std::holds_alternative<std::monostate>(plate.material) && own;
  if (named_own) text += ", whose own ratio as a free plate (Plate.poisson_ratio) is " + sig(*own);
  std::vector<std::string> differs;
  if (plate.holding == Holding::held) differs.emplace_back("held to its form");
  if (plate.sagittal_radius_m != 0.0)
    differs.emplace_back("bent to a sagittal radius of " + sig(plate.sagittal_radius_m) + " m");
  // The joining words depend on what came before: a held plate with a second radius of 2 m reads
  // ", which is held to its form and bent to a sagittal radius of 2 m", and after a named ratio it
  // opens with " and which is " instead.
  for (std::size_t i = 0; i < differs.size(); ++i)
    text += (i > 0 ? " and " : named_own ? " and which is " : ", which is ") + differs[i];
  return text + "; the Takagi–Taupin curve is of the plate given";
}

}  // namespace

DepartureEstimate departure_estimate(const Derived& d, const std::optional<Plate>& plate) {
  DepartureEstimate e;
  const Result<takagi_taupin::Setting> solved = plate ? takagi_taupin_setting(d, *plate) : takagi_taupin_setting(d);
  if (!solved) return e;
  // Both widths of the plate the Penning–Polder curve is of: a flat one bent to its 1e6 m.
  takagi_taupin::Setting bent = *solved;
  bent.radius_m = d.radius_m;
  const takagi_taupin::Setting* s = &bent;
  e.known = true;
  // Stays false for a plate that is given but equals the setup's own isotropic free one, so the
  // reason does not speak of a plate that changes nothing.
  e.of_plate = plate && !penning_polder_plate(*plate);
  const PenningPolderQuantities& pp = d.penning_polder;
  e.darwin_urad = takagi_taupin::darwin_width_urad(*s);
  e.plateau_urad = std::fabs(pp.BETA) * d.thickness_m * pp.YSCALE * 1e6;
  // The resonance angle at depth -thickness_m against that at depth 0. The absolute value makes
  // the width the same for either sense of bending.
  e.ray_urad = std::fabs(takagi_taupin::resonance_urad(*s, -s->thickness_m) - takagi_taupin::resonance_urad(*s, 0.0));
  e.mu_t_over_gamma0 = d.geometry.MU * d.thickness_m / d.geometry.GAMMA0;
  // Below this neither width is a width: a flat or symmetric plate.
  const double none_urad = 1e-6 * e.darwin_urad;
  // The logarithm counts a plateau too wide and one too narrow alike: against a ray width of 100
  // µrad, plateaus of 117 and of 85.5 both score 1, and 200 scores ln 2 / ln 1.17 = 4.41. With one
  // width negligible the ratio means nothing and the term takes the cap; with both negligible it
  // stays 0.
  if (e.plateau_urad > none_urad && e.ray_urad > none_urad)
    e.geometry = std::min(std::fabs(std::log(e.plateau_urad / e.ray_urad)) / std::log1p(geometry_ratio), term_cap);
  else if (e.plateau_urad > none_urad || e.ray_urad > none_urad) e.geometry = term_cap;
  // A plateau of 4 Darwin widths scores 0.25 and one of a single width 1. The zero test keeps the
  // division from a zero plateau.
  e.weak_bending = e.plateau_urad > 0.0 ? std::min(e.darwin_urad / e.plateau_urad / weak_darwin, term_cap) : term_cap;
  e.absorption = std::min(e.mu_t_over_gamma0 / absorption_mu_t, term_cap);
  e.FRACT = pp.FRACT;
  e.new_wavefields = pp.FRACT / new_wavefields;
  e.beta_positive = pp.BETA > 0.0 ? beta_positive_term : 0.0;
  e.score = e.geometry + e.weak_bending + e.absorption + e.new_wavefields + e.beta_positive;
  return e;
}

// The conditions are tested one by one, so several flags can stand together; the two departure
// flags at the end exclude each other. The order of the tests is the order of the result, which
// the header promises to be that of flag_id.
std::vector<Flag> penning_polder_flags(const Derived& d, const Summary& pp, const std::optional<Plate>& plate) {
  std::vector<Flag> flags;
  const PenningPolderQuantities& q = d.penning_polder;
  auto add = [&](std::string_view id, std::string reason) {
    flags.push_back(Flag{std::string(id), std::move(reason)});
  };
  if (pp.peak > 1.0)
    add(flag_id::peak_above_1, "the Penning–Polder peak is " + fixed(pp.peak, 3) +
                                   ", above 1, which no reflected power fraction can be; its width and integral are "
                                   "not to be trusted either");
  if (q.BETA > 0.0)
    add(flag_id::beta_positive,
        "BETA > 0 (R > 0 with the asymmetry above 90°, or R < 0 with it below): the Penning–Polder reflectivity column "
        "carries almost nothing once the bending is strong, and the total is a narrow low peak where Takagi–Taupin gives "
        "a plateau; its integrated reflectivity is anywhere from 0.02 to 8 times the Takagi–Taupin one");
  const bool flat = std::fabs(d.radius_m) >= 1.0e6;
  const DepartureEstimate e = departure_estimate(d, plate);
  // The reason names the first cause that holds: flat, then symmetric, then weakly bent. In the
  // last case the weak-bending term is above 1, so a departure flag normally follows in the same
  // list.
  if (flat || q.BETA == 0.0 || (e.known && e.plateau_urad < e.darwin_urad))
    add(flag_id::flat_plate,
        std::string(flat            ? "a flat plate"
                    : q.BETA == 0.0 ? "a symmetric plate (BETA = 0), which reflects as a flat one"
                                    : "a plate bent so little that its plateau is narrower than its Darwin width") +
            ": the Penning–Polder curve has no Pendellösung fringes, and its integrated reflectivity is typically "
            "0.6–1.0 of the Takagi–Taupin one (0.75 at the median) where the plate absorbs little, less where it absorbs");
  // The program's warning compares the signed radius; a negative one is as strongly bent.
  if (!flat && std::fabs(d.radius_m) < q.RMIN)
    add(flag_id::radius_below_rmin,
        "the radius, " + sig(std::fabs(d.radius_m)) + " m, is below RMIN = " + sig(q.RMIN) +
            " m, the smallest the Penning–Polder theory allows: its curve can collapse to a narrow peak (Si 333, 60 keV, "
            "R 5 m: FWHM 1.1 µrad against Takagi–Taupin's 232)");
  if (plate && !penning_polder_plate(*plate)) add(flag_id::isotropic_plate, isotropic_plate_reason(d, *plate));
  // A score of 1.2 gives the departure flag opened with "near the boundary", 1.4 or more gives it
  // plain, 0.8 gives the near-departure flag, and below 0.7 there is neither. An unknown estimate
  // gives neither too, so their absence does not show that the curves agree.
  if (e.known && e.score >= 1.0) {
    const bool near = e.score < departure_near_high;
    add(flag_id::departs, std::string(near ? "near the boundary, " : "") +
                              "the Penning–Polder FWHM or integrated reflectivity is expected to depart from "
                              "Takagi–Taupin's by more than 10 % (score " +
                              fixed(e.score, 2) + ", 1 at the boundary): " + departure_causes(e));
  } else if (e.known && e.score >= departure_near_low) {
    add(flag_id::near_departure,
        "near the boundary: the Penning–Polder FWHM and integrated reflectivity are expected "
        "within 10 % of Takagi–Taupin's, but only just (score " +
            fixed(e.score, 2) + ", 1 at the boundary): " + departure_causes(e));
  }
  return flags;
}

}  // namespace model
