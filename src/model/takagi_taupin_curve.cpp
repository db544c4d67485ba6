#include "model/takagi_taupin_curve.h"

#include <stdexcept>
#include <utility>

#include "model/message_text.h"
#include "model/messages.h"
#include "model/takagi_taupin_from_run.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/solver.h"

namespace model {
namespace {

Error cancelled_error() { return Error{"cancelled", Error::Kind::cancelled}; }

Error rejected(const std::string& why) { return Error{"Takagi-Taupin: " + why, Error::Kind::setup}; }

std::complex<double> complex_of(const Complex& z) { return {z.re, z.im}; }

// A plate given replaces the old option.
Result<takagi_taupin::Setting> setting_for(const Derived& d, const TakagiTaupinOptions& options) {
  return options.plate ? takagi_taupin_setting(d, *options.plate) : takagi_taupin_setting(d, options.anticlastic);
}

}  // namespace

Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, Anticlastic anticlastic) {
  return takagi_taupin_setting(d, Plate{.holding = anticlastic == Anticlastic::free ? Holding::free : Holding::held});
}

Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, const Plate& plate) {
  const std::int32_t polarization = d.setup.polarization;
  if (polarization < 1 || polarization > 3) return Error{message_text(text::wrong_polarization), Error::Kind::setup};
  Result<std::optional<takagi_taupin::Elasticity>> elasticity = plate_elasticity(plate, d);
  if (!elasticity) return elasticity.error();
  const takagi_taupin::Setting s = takagi_taupin_setting_from_run({
      .PSI_0 = complex_of(d.crystal.PSI_0),
      .PSI_H = complex_of(d.crystal.PSI_H),
      .PSI_HBAR = complex_of(d.crystal.PSI_HBAR),
      .LAMBDA = d.geometry.LAMBDA,
      .D_SPACING = d.crystal.D_SPACING,
      .TETAB = d.geometry.TETAB,
      .ALPHA = d.geometry.ALPHA,
      .thickness_m = d.thickness_m,
      .radius_m = d.radius_m,
      .poisson_ratio = d.setup.poisson_ratio,
      .polarization = polarization,
      .anticlastic = plate.holding == Holding::free ? Anticlastic::free : Anticlastic::suppressed,
      .elasticity = *elasticity,
  });
  if (const std::string why = takagi_taupin::setting_error(s); !why.empty()) return rejected(why);
  return s;
}

Result<ThetaRange> takagi_taupin_limits(const Derived& d, const TakagiTaupinOptions& options) {
  if (!(options.tolerance > 0.0)) throw std::invalid_argument("tolerance must be positive");
  Result<takagi_taupin::Setting> s = setting_for(d, options);
  if (!s) return s.error();
  const takagi_taupin::Range r = takagi_taupin::tail_checked_range(*s, options.tolerance, options.threads);
  return ThetaRange{r.first_urad, r.last_urad};
}

Result<std::vector<double>> takagi_taupin_range(const Derived& d, int points, const TakagiTaupinOptions& options) {
  if (points < 2) throw std::invalid_argument("a range needs at least 2 points");
  Result<ThetaRange> limits = takagi_taupin_limits(d, options);
  if (!limits) return limits.error();
  return takagi_taupin::range_grid({limits->first_urad, limits->last_urad}, static_cast<std::size_t>(points));
}

Result<TakagiTaupinCurve> takagi_taupin_curve(const Derived& d, std::span<const double> theta_urad,
                                              const TakagiTaupinOptions& options) {
  if (!(options.tolerance > 0.0)) throw std::invalid_argument("tolerance must be positive");
  Result<takagi_taupin::Setting> s = setting_for(d, options);
  if (!s) return s.error();
  takagi_taupin::Curve solved =
      takagi_taupin::solve_curve(*s, theta_urad, {.tolerance = options.tolerance, .threads = options.threads, .cancel = options.cancel});
  if (solved.cancelled) return cancelled_error();
  TakagiTaupinCurve c;
  c.theta_urad = std::move(solved.dtheta_urad);
  c.total = solved.diffracted;
  c.diffracted = std::move(solved.diffracted);
  c.transmission = std::move(solved.transmission);
  c.unconverged = solved.unconverged;
  if (c.unconverged > 0)
    c.warnings.push_back(std::to_string(c.unconverged) + " of " + std::to_string(c.size()) +
                         " points did not converge to the tolerance and are NaN");
  return c;
}

Summary summarize(const TakagiTaupinCurve& curve, const Derived& d) {
  return summarize_takagi_taupin(curve.theta_urad, curve.total, d);
}

Summary summarize_takagi_taupin(std::span<const double> theta_urad, std::span<const double> values, const Derived& d) {
  Summary s = summarize(theta_urad, values, d);
  // RMIN bounds the Penning–Polder theory, not the depth equations.
  if (s.radius_below_rmin) {
    s.radius_below_rmin = false;
    s.warnings.pop_back();  // the radius warning comes last
  }
  return s;
}

}  // namespace model
