#include "model/takagi_taupin_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "model/message_text.h"
#include "model/messages.h"
#include "model/takagi_taupin_from_run.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/coefficients.h"
#include "takagi_taupin/geometry.h"
#include "takagi_taupin/laue_window.h"
#include "takagi_taupin/solver.h"

namespace model {
namespace {

Error cancelled_error() { return Error{"cancelled", Error::Kind::cancelled}; }

Error rejected(const std::string& why) { return Error{"Takagi-Taupin: " + why, Error::Kind::setup}; }

std::complex<double> complex_of(const Complex& z) { return {z.re, z.im}; }

std::string digits(double v, int precision, std::chars_format format) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, format, precision).ptr;
  return {text, end};
}

// "Laue" or "Bragg": the geometry whose window of angles (takagi_taupin/laue_window.h) the
// texts name, that of the setting at its Bragg angle.
std::string window_of(const takagi_taupin::Setting& s) {
  const std::optional<takagi_taupin::Geometry> g = takagi_taupin::geometry_at(s.asymmetry_rad, s.bragg_angle_rad);
  return "the " + std::string(takagi_taupin::geometry_name(g.value_or(takagi_taupin::Geometry::laue))) + " window";
}

std::string count_of(std::size_t n, std::size_t of) {
  return std::to_string(n) + " of " + std::to_string(of) + " points ";
}

// Whether the curve runs up to the window's edge on either side while still above its
// tails there: it reaches an edge when its outermost point inside the window lies
// within one step of it (the distance to the next point in), or a thousandth of the
// curve's extent; its height there is that of the point nearest the edge that has a
// value (those at a grazing edge may not converge).
void flag_cut(const takagi_taupin::Setting& s, TakagiTaupinCurve& c) {
  std::vector<std::size_t> in;  // inside the window, by angle
  for (std::size_t i = 0; i < c.size(); ++i)
    if (takagi_taupin::in_laue_window(s, c.theta_urad[i])) in.push_back(i);
  std::sort(in.begin(), in.end(), [&](std::size_t a, std::size_t b) { return c.theta_urad[a] < c.theta_urad[b]; });
  double peak = 0.0;
  for (std::size_t i : in) peak = std::max(peak, c.total[i]);  // NaN never wins
  if (in.size() < 2 || !(peak > 0.0)) return;
  const takagi_taupin::LaueWindow w = takagi_taupin::laue_window(s);
  const double extent = c.theta_urad[in.back()] - c.theta_urad[in.front()];
  auto check = [&](auto end, auto stop, double edge, takagi_taupin::WindowEdge kind) {
    const double at = c.theta_urad[*end];
    const double step = std::fabs(c.theta_urad[*std::next(end)] - at);
    if (!(std::fabs(at - edge) <= std::max(step, 1e-3 * extent))) return;
    auto valued = std::find_if(end, stop, [&](std::size_t i) { return std::isfinite(c.total[i]); });
    const double share = c.total[*valued] / peak;
    if (!(share >= takagi_taupin::tail_fraction)) return;
    c.cut_by_window = true;
    c.warnings.push_back("the curve is cut at " + window_of(s) + "'s edge, " +
                         digits(edge, 1, std::chars_format::fixed) + " urad (" + takagi_taupin::window_edge_text(kind) +
                         "), at " + digits(share, 2, std::chars_format::general) + " of its peak");
  };
  check(in.begin(), in.end(), w.first_urad, w.first_edge);
  check(in.rbegin(), in.rend(), w.last_urad, w.last_edge);
}

// A curve whose peak is within a hundred tolerances of zero: its points hold the tolerance
// (of the amplitudes, whose unit is the incident beam's) and still say little of its shape,
// as a plate that absorbs the beams whole leaves only such values.
constexpr double resolved_tolerances = 100.0;
void flag_unresolved(TakagiTaupinCurve& c, double tolerance) {
  double peak = 0.0;
  for (double v : c.total)
    if (v > peak) peak = v;  // NaN never wins
  if (!(peak > 0.0) || peak >= resolved_tolerances * tolerance) return;
  c.warnings.push_back("the curve's peak, " + digits(peak, 2, std::chars_format::general) + ", is within " +
                       digits(resolved_tolerances, 3, std::chars_format::general) + " times the tolerance (" +
                       digits(tolerance, 2, std::chars_format::general) +
                       ") of zero: its shape and integral are not resolved");
}

// A curve that rings (a thick plate bent by little) needs points closer than its fringes and
// its Darwin width (automatic_range.h's resolving step): a weakly bent 1 mm Si 111 plate at
// 50 keV came out with its FWHM 18 % low at 1.75 resolving steps a point, within 0.3 % at 1.05,
// and its integral 15 % high at 5 steps. Judged on the steps between the points with a value;
// a step up to coarse_steps resolving steps passes (the default count of points often lands
// just above one), and the count the text names is of whole resolving steps.
constexpr double coarse_steps = 1.25;
void flag_coarse(const takagi_taupin::Setting& s, TakagiTaupinCurve& c) {
  std::vector<double> theta;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (std::isfinite(c.total[i])) theta.push_back(c.theta_urad[i]);
  if (theta.size() < 2) return;
  std::sort(theta.begin(), theta.end());
  double coarsest = 0.0;
  for (std::size_t i = 1; i < theta.size(); ++i) coarsest = std::max(coarsest, theta[i] - theta[i - 1]);
  // The resolving step is this or infinite; only a curve coarser than it needs the resonance
  // search that tells which, a sampling of the whole window.
  const double finest = std::min(takagi_taupin::fringe_urad(s), takagi_taupin::darwin_width_urad(s)) / 4.0;
  if (coarsest <= coarse_steps * finest) return;
  const double resolving = takagi_taupin::resolving_step_urad(s);
  if (!std::isfinite(resolving) || coarsest <= coarse_steps * resolving) return;
  const double points = std::ceil((theta.back() - theta.front()) / resolving) + 1.0;
  c.warnings.push_back(
      "the curve's step, " + digits(coarsest, 3, std::chars_format::general) + " urad, is coarser than the " +
      digits(resolving, 3, std::chars_format::general) +
      " urad its fringes and Darwin width need: its shape is not resolved, nor its integral once the step nears a "
      "fringe; " +
      digits(points, 0, std::chars_format::fixed) + " points over the same range resolve them");
}

// The points of [first, first + count) inside the Laue window, solved; where they go in the curve.
struct SolvedInside {
  // In step with the solved columns: index[k] is the place in the whole curve of the k-th angle
  // solved.
  std::vector<std::size_t> index;
  takagi_taupin::Curve solved;
  bool cancelled = false;
};

takagi_taupin::SolveOptions solve_options(const TakagiTaupinOptions& options) {
  return {.tolerance = options.tolerance, .threads = options.threads, .cancel = options.cancel, .pool = options.pool};
}

// The angles of [first, first + count) inside the Laue window, and where they are in the curve.
// Refused here, before the solver sees them: an angle outside the window is not a Laue case,
// and one wrapped by 2π would be solved as the angle it wraps onto.
std::vector<double> inside_window(const takagi_taupin::Setting& s, std::span<const double> theta_urad,
                                  std::size_t first, std::size_t count, std::vector<std::size_t>* index,
                                  const std::atomic<bool>* cancel) {
  std::vector<double> inside;
  for (std::size_t i = first; i < std::min(theta_urad.size(), first + count); ++i) {
    // A long list is looked through with the cancel flag in view: what is left of it unsolved.
    if (i % defaults::cancel_poll_interval == defaults::cancel_poll_interval - 1 && cancel != nullptr &&
        cancel->load(std::memory_order_relaxed))
      break;
    if (takagi_taupin::in_laue_window(s, theta_urad[i])) {
      if (index != nullptr) index->push_back(i);
      inside.push_back(theta_urad[i]);
    }
  }
  return inside;
}

SolvedInside solve_inside(const takagi_taupin::Setting& s, std::span<const double> theta_urad, std::size_t first,
                          std::size_t count, const TakagiTaupinOptions& options,
                          const takagi_taupin::SharedDepth* shared = nullptr) {
  SolvedInside out;
  const std::vector<double> inside = inside_window(s, theta_urad, first, count, &out.index, options.cancel);
  // The list is empty when no angle lies in the window, or when the cancel flag ended the search
  // before one was found. The flag tells the two apart, so that an empty chunk does not pass for a
  // cancelled one.
  if (inside.empty()) {
    out.cancelled = options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
    return out;
  }
  // `shared` is what takagi_taupin_shared_depth made from all the angles of the curve, and is
  // handed to each of its chunks; without it the solver is given these angles alone.
  out.solved = shared != nullptr ? takagi_taupin::solve_curve(s, inside, solve_options(options), *shared)
                                 : takagi_taupin::solve_curve(s, inside, solve_options(options));
  out.cancelled = out.solved.cancelled;
  return out;
}

// For a single polarization the total is the diffracted column itself. Points not in the index are
// not touched and so keep the NaN they were laid out with.
void put_polarized(const takagi_taupin::PolarizedValues& v, const SolvedInside& in, TakagiTaupinCurve& c) {
  for (std::size_t k = 0; k < in.index.size(); ++k) {
    const std::size_t i = in.index[k];
    c.diffracted[i] = c.total[i] = v.diffracted[k];
    c.transmission[i] = v.transmission[k];
    c.diffracted_amplitude[i] = v.Dh[k];
    c.transmitted_amplitude[i] = v.D0[k];
  }
}

}  // namespace

Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, Holding holding) {
  return takagi_taupin_setting(d, Plate{.holding = holding});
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
      // The program's 1e6 m stands in for a flat plate in its own theory only; this one solves it flat.
      .radius_m = d.setup.radius_m == 0.0 ? 0.0 : d.radius_m,
      .poisson_ratio = d.setup.poisson_ratio,
      .polarization = polarization,
      .holding = plate.holding,
      .elasticity = *elasticity,
  });
  if (const std::string why = takagi_taupin::setting_error(s); !why.empty()) return rejected(why);
  return s;
}

// A plate given replaces the old option.
Result<takagi_taupin::Setting> takagi_taupin_setting(const Derived& d, const TakagiTaupinOptions& options) {
  return options.plate ? takagi_taupin_setting(d, *options.plate) : takagi_taupin_setting(d, options.holding);
}

Result<ThetaRange> takagi_taupin_limits(const Derived& d, int points, const TakagiTaupinOptions& options) {
  if (!(options.tolerance > 0.0)) throw std::invalid_argument(std::string(takagi_taupin::tolerance_not_positive));
  if (points < 2) throw std::invalid_argument(std::string(text::too_few_points));
  Result<takagi_taupin::Setting> s = takagi_taupin_setting(d, options);
  if (!s) return s.error();
  if (takagi_taupin::laue_window(*s).empty()) return rejected(takagi_taupin::empty_window_error);
  const takagi_taupin::Range r =
      takagi_taupin::tail_checked_range(*s, options.tolerance, options.threads, static_cast<std::size_t>(points),
                                        options.cancel, options.pool);
  if (options.cancel != nullptr && options.cancel->load()) return cancelled_error();
  return ThetaRange{r.first_urad, r.last_urad, r.first_at_window_edge, r.last_at_window_edge};
}

Result<ThetaRange> takagi_taupin_limits(const Derived& d, const TakagiTaupinOptions& options) {
  return takagi_taupin_limits(d, static_cast<int>(defaults::points), options);
}

Result<std::vector<double>> takagi_taupin_range(const Derived& d, int points, const TakagiTaupinOptions& options) {
  if (points < 2) throw std::invalid_argument(std::string(text::too_few_points));
  Result<ThetaRange> limits = takagi_taupin_limits(d, points, options);
  if (!limits) return limits.error();
  return takagi_taupin::range_grid({limits->first_urad, limits->last_urad}, static_cast<std::size_t>(points));
}

// NaN stands for "no value" until a solver writes one. finish_takagi_taupin_curve counts on this:
// a zero here would pass for a solved point.
TakagiTaupinCurve unsolved_takagi_taupin_curve(std::span<const double> theta_urad) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  TakagiTaupinCurve c;
  // The angles go in first, because c.size() sets the length of the other columns.
  c.theta_urad.assign(theta_urad.begin(), theta_urad.end());
  c.diffracted.assign(c.size(), nan);
  c.transmission.assign(c.size(), nan);
  c.total.assign(c.size(), nan);
  c.diffracted_amplitude.assign(c.size(), {nan, nan});
  c.transmitted_amplitude.assign(c.size(), {nan, nan});
  return c;
}

takagi_taupin::SharedDepth takagi_taupin_shared_depth(const takagi_taupin::Setting& s, const TakagiTaupinCurve& c,
                                                      const TakagiTaupinOptions& options) {
  return takagi_taupin::shared_depth(s, inside_window(s, c.theta_urad, 0, c.size(), nullptr, options.cancel),
                                     solve_options(options));
}

// Writes only to the points of [first, first + count), so chunks that do not overlap can be solved
// on one curve by several threads, as scan() does, as long as nobody resizes its columns
// meanwhile. False means cancelled; a point that did not converge is no failure here, and is
// counted later.
bool solve_takagi_taupin_points(const takagi_taupin::Setting& s, TakagiTaupinCurve& c, std::size_t first,
                                std::size_t count, const TakagiTaupinOptions& options,
                                const takagi_taupin::SharedDepth* shared) {
  const SolvedInside in = solve_inside(s, c.theta_urad, first, count, options, shared);
  // A chunk wholly outside the window is done, with its NaNs left in place.
  if (in.index.empty()) return !in.cancelled;
  if (s.polarization == takagi_taupin::Polarization::s) put_polarized(in.solved.s, in, c);
  else if (s.polarization == takagi_taupin::Polarization::p) put_polarized(in.solved.p, in, c);
  else
    for (std::size_t k = 0; k < in.index.size(); ++k) {
      // The unpolarized curve has no amplitudes to store; their columns stay NaN until
      // finish_takagi_taupin_curve clears them.
      c.diffracted[in.index[k]] = c.total[in.index[k]] = in.solved.diffracted[k];
      c.transmission[in.index[k]] = in.solved.transmission[k];
    }
  return !in.cancelled;
}

namespace {

// A run beyond the curve where the Bragg condition is met again: near a grazing edge of the
// window, where one beam runs so far along the plate that few plates are long enough for its
// path. The shortest such path over the run tells the user whether theirs is.
std::string met_again_warning(const takagi_taupin::Setting& s, const takagi_taupin::AngleRun& run) {
  double path_m = HUGE_VAL;
  for (double at_urad : {run.first_urad, run.last_urad}) {
    const takagi_taupin::ScanGeometry g = takagi_taupin::scan_geometry(s, at_urad * 1e-6);
    path_m = std::min(path_m, s.thickness_m / std::min(g.gamma_0, g.gamma_h));
  }
  return "the Bragg condition is met again from " + digits(run.first_urad, 1, std::chars_format::fixed) + " to " +
         digits(run.last_urad, 1, std::chars_format::fixed) +
         " urad, beyond the curve and left out of its integral: near " + window_of(s) + "'s edge, where a beam runs " +
         digits(path_m, 2, std::chars_format::general) + " m or more along the plate";
}

// The tails beyond the outermost angles that have a value, where the summary's
// trapezoids stop.
bool add_tails(const takagi_taupin::Setting& s, TakagiTaupinCurve& c, const TakagiTaupinOptions& options,
               const TakagiTaupinTails* ahead) {
  double first = HUGE_VAL, last = -HUGE_VAL;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (std::isfinite(c.total[i])) first = std::min(first, c.theta_urad[i]), last = std::max(last, c.theta_urad[i]);
  if (!(first < last)) return true;
  const takagi_taupin::TailIntegrals t =
      ahead != nullptr && ahead->solved && ahead->first_urad == first && ahead->last_urad == last
          ? ahead->integrals
          : takagi_taupin::tail_integrals(s, first, last, options.tolerance, options.threads, options.cancel,
                                          options.pool);
  c.tail_below_urad = t.below_urad;
  c.tail_above_urad = t.above_urad;
  for (const takagi_taupin::AngleRun& run : t.met_again) c.warnings.push_back(met_again_warning(s, run));
  return options.cancel == nullptr || !options.cancel->load();
}

}  // namespace

TakagiTaupinTails takagi_taupin_tails(const takagi_taupin::Setting& s, const TakagiTaupinCurve& c,
                                      const TakagiTaupinOptions& options) {
  TakagiTaupinTails t;
  t.first_urad = HUGE_VAL;
  t.last_urad = -HUGE_VAL;
  for (double theta : c.theta_urad)
    if (takagi_taupin::in_laue_window(s, theta)) {
      t.first_urad = std::min(t.first_urad, theta);
      t.last_urad = std::max(t.last_urad, theta);
    }
  if (!(t.first_urad < t.last_urad)) return t;
  t.integrals = takagi_taupin::tail_integrals(s, t.first_urad, t.last_urad, options.tolerance, options.threads,
                                              options.cancel, options.pool);
  t.solved = options.cancel == nullptr || !options.cancel->load();
  return t;
}

bool finish_takagi_taupin_curve(const takagi_taupin::Setting& s, TakagiTaupinCurve& c,
                                const TakagiTaupinOptions& options, const TakagiTaupinTails* ahead) {
  c.unconverged = c.outside_window = 0;
  c.cut_by_window = false;
  c.tail_below_urad = c.tail_above_urad = 0.0;
  c.warnings.clear();
  if (s.polarization == takagi_taupin::Polarization::unpolarized) {
    c.diffracted_amplitude.clear();
    c.transmitted_amplitude.clear();
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (!takagi_taupin::in_laue_window(s, c.theta_urad[i])) ++c.outside_window;
    else if (std::isnan(c.diffracted[i])) ++c.unconverged;
  }
  if (c.unconverged > 0)
    c.warnings.push_back(count_of(c.unconverged, c.size()) + "did not converge to the tolerance and are NaN");
  if (c.outside_window > 0) {
    const takagi_taupin::LaueWindow w = takagi_taupin::laue_window(s);
    c.warnings.push_back(count_of(c.outside_window, c.size()) + "lie outside " + window_of(s) + " (" +
                         (w.empty() ? std::string("empty")
                                    : digits(w.first_urad, 1, std::chars_format::fixed) + " to " +
                                          digits(w.last_urad, 1, std::chars_format::fixed) + " urad") +
                         ") and are NaN");
  }
  flag_cut(s, c);
  flag_unresolved(c, options.tolerance);
  flag_coarse(s, c);
  return add_tails(s, c, options, ahead);
}

Result<TakagiTaupinCurve> takagi_taupin_curve(const Derived& d, std::span<const double> theta_urad,
                                              const TakagiTaupinOptions& given) {
  if (!(given.tolerance > 0.0)) throw std::invalid_argument(std::string(takagi_taupin::tolerance_not_positive));
  // The points and the tails on the same threads.
  const takagi_taupin::PoolForCall pool(given.pool, given.threads);
  TakagiTaupinOptions options = given;
  options.pool = pool.get();
  Result<takagi_taupin::Setting> s = takagi_taupin_setting(d, options);
  if (!s) return s.error();
  TakagiTaupinCurve c = unsolved_takagi_taupin_curve(theta_urad);
  if (!solve_takagi_taupin_points(*s, c, 0, c.size(), options) || !finish_takagi_taupin_curve(*s, c, options))
    return cancelled_error();
  return c;
}

Result<PolarizedTakagiTaupinCurves> takagi_taupin_polarized_curves(const Derived& d, std::span<const double> theta_urad,
                                                                   const TakagiTaupinOptions& given) {
  if (!(given.tolerance > 0.0)) throw std::invalid_argument(std::string(takagi_taupin::tolerance_not_positive));
  // The points and the tails on the same threads.
  const takagi_taupin::PoolForCall pool(given.pool, given.threads);
  TakagiTaupinOptions options = given;
  options.pool = pool.get();
  Result<takagi_taupin::Setting> setting = takagi_taupin_setting(d, options);
  if (!setting) return setting.error();
  takagi_taupin::Setting both = *setting;
  both.polarization = takagi_taupin::Polarization::unpolarized;
  PolarizedTakagiTaupinCurves r{unsolved_takagi_taupin_curve(theta_urad), unsolved_takagi_taupin_curve(theta_urad),
                                unsolved_takagi_taupin_curve(theta_urad)};
  const SolvedInside in = solve_inside(both, theta_urad, 0, theta_urad.size(), options);
  if (in.cancelled) return cancelled_error();
  if (!in.index.empty()) {
    put_polarized(in.solved.s, in, r.s);
    put_polarized(in.solved.p, in, r.p);
    for (std::size_t k = 0; k < in.index.size(); ++k) {
      r.mean.diffracted[in.index[k]] = r.mean.total[in.index[k]] = in.solved.diffracted[k];
      r.mean.transmission[in.index[k]] = in.solved.transmission[k];
    }
  }
  takagi_taupin::Setting one = both;
  for (auto [curve, polarization] :
       {std::pair{&r.s, takagi_taupin::Polarization::s}, std::pair{&r.p, takagi_taupin::Polarization::p},
        std::pair{&r.mean, takagi_taupin::Polarization::unpolarized}}) {
    one.polarization = polarization;
    if (!finish_takagi_taupin_curve(one, *curve, options)) return cancelled_error();
  }
  return r;
}

// The tails on both sides go in as one sum, and the curve's own warnings are passed on into the
// summary.
Summary summarize(const TakagiTaupinCurve& curve, const Derived& d) {
  return summarize_takagi_taupin(curve.theta_urad, curve.total, d, curve.warnings,
                                 curve.tail_below_urad + curve.tail_above_urad);
}

Summary summarize_takagi_taupin(std::span<const double> theta_urad, std::span<const double> values, const Derived& d,
                                std::span<const std::string> curve_warnings, double tails_urad) {
  Summary s = summarize(theta_urad, values, d);
  if (s.peak > 0.0 && std::isfinite(s.peak)) {
    s.tails_urad = tails_urad;
    s.integrated_urad += tails_urad;
    map_to_energy(s, d);
  }
  // RMIN bounds the Penning–Polder theory, not the depth equations.
  if (s.radius_below_rmin) {
    s.radius_below_rmin = false;
    s.warnings.pop_back();  // the radius warning comes last
  }
  s.warnings.insert(s.warnings.end(), curve_warnings.begin(), curve_warnings.end());
  return s;
}

}  // namespace model
