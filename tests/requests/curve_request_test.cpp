// One curve request in one call: the same curves as the separate calls, the
// union range of both theories, the checks of a request, names of choices,
// and a cancel flag that stops the Penning–Polder curve.
#include "requests/curve_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/choice_names.h"
#include "model/messages.h"
#include "requests/energy_curve.h"
#include "requests/reflectivity_map.h"

namespace {

// The path is fixed at compile time by a macro that has to expand to a string, so the fixture is
// found without regard to the directory the tests run from.
const std::string source = BENDOSCOPE_SOURCE_DIR;

// Loads the fixture on the first call and hands every later caller the same object. It is const,
// so no test can change it for another, and its reference stays valid to the end of the run.
const model::Crystal& silicon() {
  static const model::Crystal crystal = model::load_crystal(source + "/tests/model/fixtures/Si111.crystal").value();
  return crystal;
}

// Vectors are compared with EXPECT_EQ, element by element without tolerance, so a request has to
// go through the same arithmetic as the separate calls. A result close to theirs fails.
TEST(CurveRequest, EachTheoryGivesWhatTheSeparateCallsGive) {
  const model::Setup setup{.radius_m = 3.0};
  const model::Derived d = model::derive(silicon(), setup).value();

  const auto pp = model::curve(silicon(), setup, {.solve = {.theory = model::Theory::penning_polder, .points = 301}});
  ASSERT_TRUE(pp) << pp.error().message;
  // The expected grid is built with the request's own count, 301, because the spacing of the Y
  // values follows from it.
  const model::PenningPolderCurve expected = model::curve_at(d, model::automatic_y_range(d, 301));
  EXPECT_EQ(pp->penning_polder.y, expected.y);
  EXPECT_EQ(pp->penning_polder.total, expected.total);
  EXPECT_EQ(pp->penning_polder.theta_urad, expected.theta_urad);
  // The theory that was not asked for leaves its curve empty rather than filled with zeros, so a
  // caller can tell from the size what was computed.
  EXPECT_EQ(pp->takagi_taupin.size(), 0u);

  const auto tt = model::curve(silicon(), setup, {.solve = {.theory = model::Theory::takagi_taupin, .points = 101}});
  ASSERT_TRUE(tt) << tt.error().message;
  const std::vector<double> angles = model::takagi_taupin_range(d, 101).value();
  EXPECT_EQ(tt->takagi_taupin.theta_urad, angles);
  // The separate call runs on its default options, so this equality also ties the defaults of a
  // request's solve settings to those of takagi_taupin_curve.
  EXPECT_EQ(tt->takagi_taupin.total, model::takagi_taupin_curve(d, angles)->total);
  ASSERT_EQ(tt->takagi_taupin_y.size(), 101u);
  // One point inside the range stands for the conversion of angles to Y. DOUBLE_EQ leaves room for
  // a few units in the last place, unlike the exact checks around it.
  EXPECT_DOUBLE_EQ(tt->takagi_taupin_y[7], model::y_from_theta_urad(d, angles[7]));
  EXPECT_EQ(tt->penning_polder.size(), 0u);
}

// A weakly bent thin plate, whose tails widen its range only as far as the curve's points
// resolve its fringes: a request of fewer points takes the narrower range a scan row of as
// many points takes, not the range of the default count.
TEST(CurveRequest, TheTakagiTaupinRangeIsThatOfTheRequestsPoints) {
  const model::Setup setup{.radius_m = 100.0, .thickness_mm = 0.1};
  const model::Derived d = model::derive(silicon(), setup).value();
  const std::vector<double> default_range = model::takagi_taupin_range(d).value();
  for (long long points : {401LL, 2001LL}) {
    SCOPED_TRACE(points);
    const std::vector<double> own = model::takagi_taupin_range(d, static_cast<int>(points)).value();
    // Two booleans are compared: at 2001 points the upper end must equal the default one, at 401
    // it must differ. Without the second half the test would also pass on a setup whose range
    // ignores the count.
    EXPECT_EQ(own.back() == default_range.back(), points == 2001);
    const auto tt =
        model::curve(silicon(), setup, {.solve = {.theory = model::Theory::takagi_taupin, .points = points}});
    ASSERT_TRUE(tt) << tt.error().message;
    EXPECT_EQ(tt->takagi_taupin.theta_urad, own);
    // Both theories: the union of this range and the Penning–Polder one.
    const model::YRange y = model::automatic_y_limits(d);
    // The first Y need not give the lower angle, so both ends are converted and the minimum and
    // maximum below sort them out.
    const double a = model::theta_urad_from_y(d, y.first), b = model::theta_urad_from_y(d, y.last);
    const auto both = model::curve(silicon(), setup, {.solve = {.theory = model::Theory::both, .points = points}});
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(both->takagi_taupin.theta_urad.front(), std::min({a, b, own.front()}));
    EXPECT_EQ(both->takagi_taupin.theta_urad.back(), std::max({a, b, own.back()}));
  }
}

TEST(CurveRequest, ALongCurveIsTheSameAcrossItsChunks) {
  const model::Derived d = model::derive(silicon(), {}).value();
  // From -40 to 60 in 100001 points the step is 100 / 100000 = 0.001, a grid long enough to be
  // worked on in several pieces.
  std::vector<double> y(100001);
  model::fill_y_grid({-40.0, 60.0}, y);
  const auto r = model::curve(silicon(), {}, {.solve = {.theory = model::Theory::penning_polder}, .y = y});
  ASSERT_TRUE(r);
  const model::PenningPolderCurve expected = model::curve_at(d, y);
  EXPECT_EQ(r->penning_polder.y, y);
  // The automatic range, formed chunk by chunk, is automatic_y_range's to the bit.
  for (const int points : {2, 3, 32768, 32769, 100001}) {
    // The counts run from 2, the fewest a request may have, to 100001. The pair 32768 and 32769
    // tries a power of two and a single point beyond it, where an error in joining pieces would
    // show.
    const auto automatic =
        model::curve(silicon(), {}, {.solve = {.theory = model::Theory::penning_polder, .points = points}});
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->penning_polder.y, model::automatic_y_range(d, points)) << points;
  }
  // Each column is compared whole and exactly, so a seam between pieces would show in any of those
  // listed. A NaN would fail too, being unequal to itself. The column's number is printed to tell
  // which one failed.
  for (const model::Column c : {model::Column::theta_inc_mrad, model::Column::theta_ref_mrad,
                                model::Column::theta_inc_deg, model::Column::c4, model::Column::c3, model::Column::c2,
                                model::Column::reflectivity, model::Column::theta_urad, model::Column::total})
    EXPECT_EQ(r->penning_polder.column(c), expected.column(c)) << static_cast<int>(c);
}

TEST(CurveRequest, BothTheoriesShareAnglesOverTheUnionOfTheirRanges) {
  const model::Setup setup{.radius_m = 3.0};
  const model::Derived d = model::derive(silicon(), setup).value();
  const auto both = model::curve(silicon(), setup, {.solve = {.theory = model::Theory::both, .points = 201}});
  ASSERT_TRUE(both) << both.error().message;
  const std::vector<double>& theta = both->takagi_taupin.theta_urad;
  ASSERT_EQ(theta.size(), 201u);
  ASSERT_EQ(both->penning_polder.size(), 201u);
  // The limits are asked for without a count, while the curve has 201 points. Where the
  // Takagi–Taupin limit is the outer one, the checks below therefore need a setup whose range is
  // the same for both counts.
  const model::ThetaRange tt = model::takagi_taupin_limits(d).value();
  const model::YRange y = model::automatic_y_limits(d);
  // Angle falls as Y rises here, so the last Y gives the low end and the first Y the high end.
  const double pp_low = model::theta_urad_from_y(d, y.last), pp_high = model::theta_urad_from_y(d, y.first);
  EXPECT_DOUBLE_EQ(theta.front(), std::min(tt.first_urad, pp_low));
  EXPECT_DOUBLE_EQ(theta.back(), std::max(tt.last_urad, pp_high));
  // Steps of 50 over 201 points visit 0, 50, 100, 150 and 200, both ends included. The tolerance
  // is relative, with a small absolute part that keeps it above zero where the angle itself is
  // zero: at 100 µrad it is about 1e-7 µrad.
  for (std::size_t i = 0; i < theta.size(); i += 50)
    EXPECT_NEAR(both->penning_polder.theta_urad[i], theta[i], 1e-9 * std::fabs(theta[i]) + 1e-12);

  // Given Y: the Penning–Polder curve at those Y, the Takagi–Taupin one at their angles.
  const std::vector<double> given{-5.0, 0.0, 5.0};
  const auto at_y = model::curve(silicon(), setup, {.solve = {.theory = model::Theory::both}, .y = given});
  ASSERT_TRUE(at_y);
  EXPECT_EQ(at_y->penning_polder.y, given);
  EXPECT_EQ(at_y->takagi_taupin_y, given);
  // Index 2 is the given Y of 5.0. The angles keep the order of the given Y and are not sorted
  // into rising order.
  EXPECT_EQ(at_y->takagi_taupin.theta_urad[2], model::theta_urad_from_y(d, 5.0));
}

TEST(CurveRequest, MalformedRequestsAreRefusedInEveryTheory) {
  const std::vector<double> one{0.0};
  for (const model::Theory theory :
       {model::Theory::penning_polder, model::Theory::takagi_taupin, model::Theory::both}) {
    SCOPED_TRACE(std::string(model::theory_name(theory)));
    // 1 is the largest count refused: a range needs its two ends.
    for (const long long points : {-1LL, 0LL, 1LL}) {
      const model::CurveRequest r{.solve = {.theory = theory, .points = points}};
      EXPECT_NE(model::request_error(r).find("at least 2"), std::string::npos);
      // A malformed request throws, whereas a setup that cannot be derived comes back as an error
      // value, as the end of this test shows. Callers have to handle the two differently.
      EXPECT_THROW((void)model::curve(silicon(), {}, r), std::invalid_argument);
    }
    EXPECT_NE(model::request_error({.solve = {.theory = theory}, .y = one, .theta_urad = one}).find("not both"),
              std::string::npos);
    // Given values need no count.
    EXPECT_EQ(model::request_error({.solve = {.theory = theory, .points = 0}, .y = one}), "");
  }
  model::CurveRequest bad_tolerance{.solve = {.theory = model::Theory::both}};
  // Zero is the boundary case, since the tolerance must be strictly positive. The rest of the
  // request is valid, so this message is the only one it can give.
  bad_tolerance.solve.tolerance = 0.0;
  EXPECT_EQ(model::request_error(bad_tolerance), "tolerance must be positive");
  // A setup derive() refuses comes back as its error, in either theory.
  const auto refused = model::curve(silicon(), {.photon_energy_eV = 1e6}, {.solve = {.theory = model::Theory::both}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, model::Error::Kind::setup);
}

TEST(CurveRequest, APlateIsRefusedToThePenningPolderTheoryAlone) {
  const model::Plate silicon_plate{.material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}};
  struct Case {
    const char* what;
    model::Plate plate;
    bool refused;
  };
  // Refusal depends on what the plate asks of the theory, not on whether its fields are set: an
  // orientation alone passes, while a material, a held plate or a second radius does not.
  const std::vector<Case> cases = {
      {"a crystal's plate", silicon_plate, true},
      {"an isotropic plate held", {.holding = model::Holding::held}, true},
      {"an isotropic plate of two radii", {.sagittal_radius_m = 20.0}, true},
      // The setup's own plate, oriented or not: the theory bends just that one.
      {"the default plate", {}, false},
      {"an isotropic free plate with an orientation", {.reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::CurveRequest pp{.solve = {.theory = model::Theory::penning_polder, .points = 11}};
    pp.plate = c.plate;
    const std::string why = model::request_error(pp);
    // An empty string means the request is accepted, so one comparison covers both outcomes.
    EXPECT_EQ(why, c.refused ? std::string(model::text::penning_polder_plate) : std::string());
    // The same plate passes once Takagi–Taupin is also asked for, so the refusal belongs to the
    // Penning–Polder theory alone and not to the plate.
    model::CurveRequest both = pp;
    both.solve.theory = model::Theory::both;
    EXPECT_EQ(model::request_error(both), "");
    model::ScanOptions scan{.solve = {.theory = model::Theory::penning_polder, .points = 11}};
    scan.plate = c.plate;
    const std::vector<model::Setup> setups(1);
    const std::vector<model::Plate> plates{c.plate};
    model::EnergyCurveOptions energy{.solve = {.theory = model::Theory::penning_polder, .points = 11}};
    energy.plate = c.plate;
    const std::vector<double> energies{33169.0, 33170.0};
    if (c.refused) {
      EXPECT_THROW((void)model::curve(silicon(), {}, pp), std::invalid_argument);
      EXPECT_THROW((void)model::scan(silicon(), setups, scan), std::invalid_argument);
      // This overload takes one plate for each setup, here one of each. Its options leave the
      // plate at its default, so the refusal can only come from the list.
      EXPECT_THROW((void)model::scan(silicon(), setups, plates,
                                     {.solve = {.theory = model::Theory::penning_polder, .points = 11}}),
                   std::invalid_argument);
      EXPECT_THROW((void)model::energy_curve(silicon(), {}, energies, energy), std::invalid_argument);
      EXPECT_THROW((void)model::energy_range(silicon(), {}, energy), std::invalid_argument);
      const model::ReflectivityMapOptions map{.solve = {.theory = model::Theory::penning_polder}, .plate = c.plate};
      EXPECT_THROW((void)model::reflectivity_map(silicon(), {}, std::vector<double>{0.0, 1.0}, energies, map),
                   std::invalid_argument);
    } else {
      // Passing request_error is not enough: the accepted plates must also compute. A scan reports
      // success row by row, hence the check of the first row's flag.
      EXPECT_TRUE(model::curve(silicon(), {}, pp));
      EXPECT_TRUE(model::scan(silicon(), setups, scan).front().ok);
      EXPECT_TRUE(model::energy_curve(silicon(), {}, energies, energy));
    }
  }
  // Parts of the wording are pinned because the message has to tell the caller why the plate is
  // refused and which call supplies a ratio instead.
  EXPECT_NE(model::text::penning_polder_plate.find("takes an isotropic Poisson ratio from the setup"),
            std::string::npos);
  EXPECT_NE(model::text::penning_polder_plate.find("Plate.poisson_ratio(derived)"), std::string::npos);
}

TEST(CurveRequest, ACancelStopsAPenningPolderCurve) {
  const std::atomic<bool> cancel{true};
  model::CurveRequest r{.solve = {.points = 1000000}};
  // The request holds a pointer to the flag, not its value, so the flag must outlive the call. It
  // is set before the start, so the result does not depend on timing.
  r.solve.cancel = &cancel;
  for (const model::Theory theory : {model::Theory::penning_polder, model::Theory::takagi_taupin}) {
    r.solve.theory = theory;
    const auto stopped = model::curve(silicon(), {}, r);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, model::Error::Kind::cancelled);
  }
}

TEST(ChoiceNames, EachNameAndItsRefusal) {
  EXPECT_EQ(model::theory_named("both"), model::Theory::both);
  // Theory names are matched with their case, unlike the polarization names below, which also
  // accept capitals and surrounding spaces: " Sigma " gives 1.
  EXPECT_EQ(model::theory_named("Both"), std::nullopt);
  EXPECT_EQ(model::anticlastic_named("suppressed"), model::Holding::held);
  for (const auto& [name, code] : {std::pair{"s", 1}, std::pair{" Sigma ", 1}, std::pair{"P", 2}, std::pair{"pi", 2},
                                   std::pair{"unpolarized", 3}, std::pair{"unpolarised", 3}, std::pair{"3", 3}})
    EXPECT_EQ(model::polarization_named(name), code) << name;
  // Unknown text gives nullopt and no default code. Spaces are dropped only at the ends, so "s p"
  // fails, and a digit must stand alone: "3" is a code, "1.0" is not.
  for (const char* name : {"", "q", "4", "s p", "1.0"})
    EXPECT_EQ(model::polarization_named(name), std::nullopt) << name;
  EXPECT_NE(model::unknown_theory("x").find("penning-polder, takagi-taupin or both"), std::string::npos);
}

}  // namespace

namespace {

// Both polarizations at once: each is the curve of its own polarization, to the bit; the
// mean is the unpolarized Takagi–Taupin curve and the mean of the s and p intensities.
TEST(PolarizedCurves, EachIsItsPolarizationsCurveAndTheMeanTheirAverage) {
  const model::Setup setup{.photon_energy_eV = 20000.0, .radius_m = 3.0};
  const auto both = model::polarized_curves(silicon(), setup, {.solve = {.theory = model::Theory::both, .points = 61}});
  ASSERT_TRUE(both) << both.error().message;
  const std::vector<double>& theta = both->s.takagi_taupin.theta_urad;
  ASSERT_EQ(theta.size(), 61u);
  for (const std::int32_t polarization : {1, 2, 3}) {
    SCOPED_TRACE(polarization);
    const model::CurveResult& got = polarization == 1 ? both->s : polarization == 2 ? both->p : both->mean;
    model::Setup one = setup;
    one.polarization = polarization;
    // The single runs are given the angles of the joint one, because a range chosen for one
    // polarization alone could differ and the points would no longer match.
    const auto alone = model::curve(silicon(), one, {.solve = {.theory = model::Theory::both}, .theta_urad = theta});
    ASSERT_TRUE(alone);
    EXPECT_EQ(got.derived.setup.polarization, polarization);
    EXPECT_EQ(got.takagi_taupin.theta_urad, theta);
    EXPECT_EQ(got.takagi_taupin.diffracted, alone->takagi_taupin.diffracted);
    EXPECT_EQ(got.takagi_taupin.transmission, alone->takagi_taupin.transmission);
    EXPECT_EQ(got.takagi_taupin.diffracted_amplitude, alone->takagi_taupin.diffracted_amplitude);
    EXPECT_EQ(got.takagi_taupin.transmitted_amplitude, alone->takagi_taupin.transmitted_amplitude);
    // The mean is one of intensities and has no amplitude of its own, so its amplitudes are empty.
    // For polarization 3 the two amplitude checks above therefore compare empty vectors.
    EXPECT_EQ(got.takagi_taupin.diffracted_amplitude.size(), polarization == 3 ? 0u : 61u);
    EXPECT_EQ(got.penning_polder.y, alone->penning_polder.y);
    // The mean's total is not held to the single unpolarized curve. Its c2 is checked after the
    // loop instead, as the average of s and p: 0.5 and 0.3 would give 0.4.
    if (polarization != 3) {
      EXPECT_EQ(got.penning_polder.total, alone->penning_polder.total);
    }
  }
  const model::PenningPolderCurve &s = both->s.penning_polder, &p = both->p.penning_polder;
  for (std::size_t i = 0; i < theta.size(); ++i) EXPECT_EQ(both->mean.penning_polder.c2[i], (s.c2[i] + p.c2[i]) / 2.0);
}

// The three results share one set of angles, so values given in Y are refused even when only the
// Penning–Polder theory is asked for. The refusal is a throw, as for other malformed requests.
TEST(PolarizedCurves, YValuesAreRefused) {
  const std::vector<double> y{0.0, 1.0};
  EXPECT_THROW((void)model::polarized_curves(silicon(), {},
                                             {.solve = {.theory = model::Theory::penning_polder}, .y = y}),
               std::invalid_argument);
}

}  // namespace
