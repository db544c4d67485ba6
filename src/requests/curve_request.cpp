/*
 * Answers a curve request by settling one axis of points and handing it to the solvers of the
 * theories asked for. Both entry points first refuse a malformed request by exception, then derive
 * the setup, choose Y values or angles, look at the cancel flag and solve; later failures come
 * back as an Error. Angles are the common axis: Y is converted to or from them through the derived
 * quantities, so the derivation has to come first. The polarized entry repeats the derivation for
 * three polarizations but keeps one set of angles for them.
 */
#include "requests/curve_request.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "model/messages.h"
#include "numeric/extended.h"
#include "takagi_taupin/automatic_range.h"

namespace model {
namespace {

Error cancelled_error() { return Error{"cancelled", Error::Kind::cancelled}; }

bool cancelled(const CurveRequest& request) { return cancelled(request.solve); }

// Points between looks at the cancel flag: a few milliseconds of work.
constexpr std::size_t penning_polder_chunk = std::size_t{1} << 15;

// Where a Penning–Polder curve's Y come from: the caller's values, or the
// points of an evenly spaced range, formed chunk by chunk.
struct YSource {
  std::span<const double> given;
  std::optional<YRange> range;
  std::size_t size = 0;

  // Writes the points from index `first` on, as many as `out` holds; the caller keeps first +
  // out.size() within `size`. The grid is given the whole count and the offset, so a point depends
  // on its place in the curve and not on how the curve is cut into chunks.
  void fill(std::size_t first, std::span<double> out) const {
    if (!range) {
      std::copy_n(given.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
      return;
    }
    fill_y_grid(*range, size, first, out);
  }
};

// The Penning–Polder curve, in chunks so that a cancel stops it soon; the
// columns grow chunk by chunk, so that a cancel also spares the time of
// touching memory it will not need.
Result<PenningPolderCurve> penning_polder_curve(const Derived& d, const YSource& y, const CurveRequest& request) {
  const std::size_t n = y.size;
  PenningPolderCurve c;
  const std::array<std::vector<double>*, 10> columns{
      &c.theta_inc_mrad, &c.theta_ref_mrad, &c.theta_inc_deg, &c.y, &c.c4, &c.c3, &c.c2,
      &c.reflectivity,   &c.theta_urad,     &c.total};
  // Reserving the full length once keeps the resizes below from moving the columns, without yet
  // writing to the memory.
  for (std::vector<double>* column : columns) column->reserve(n);
  // For n = 70000 the chunks start at 0, 32768 and 65536 and hold 32768, 32768 and 4464 points.
  // With n = 0 the loop is skipped and the columns stay empty.
  for (std::size_t first = 0; first < n; first += penning_polder_chunk) {
    if (cancelled(request)) return cancelled_error();
    const std::size_t m = std::min(penning_polder_chunk, n - first);
    // The columns must reach first + m before `part` takes its spans, and the Y must be filled
    // before fill_curve reads them.
    for (std::vector<double>* column : columns) column->resize(first + m);
    auto part = [&](std::vector<double>& v) { return std::span<double>(v).subspan(first, m); };
    y.fill(first, part(c.y));
    fill_curve(d, part(c.y),
               {part(c.theta_inc_mrad), part(c.theta_ref_mrad), part(c.theta_inc_deg), part(c.c4), part(c.c3),
                part(c.c2), part(c.reflectivity), part(c.theta_urad), part(c.total)});
  }
  return c;
}

// As takagi_taupin_range spaces its angles.
std::vector<double> evenly_spaced(double first, double last, long long points) {
  return takagi_taupin::range_grid({first, last}, static_cast<std::size_t>(points));
}

// The angles of an automatic range: each theory's own, or for both the union of the two.
// The Takagi–Taupin range for the request's count of points, which sets how far its tails widen.
Result<ThetaRange> takagi_taupin_limits_for(const Derived& d, const CurveRequest& request) {
  // The limits take an int, so a count of 3000000000 is passed as 2147483647 instead of
  // overflowing the cast; the grid itself still uses the full count.
  const int points = static_cast<int>(std::min<long long>(request.solve.points, std::numeric_limits<int>::max()));
  return takagi_taupin_limits(d, points, takagi_taupin_options(request));
}

// Reached only when Takagi–Taupin is wanted; `curve` gives Penning–Polder alone a range in Y
// instead.
Result<std::vector<double>> automatic_angles(const Derived& d, const CurveRequest& request) {
  Result<ThetaRange> tt = takagi_taupin_limits_for(d, request);
  if (!tt) return tt.error();
  if (request.solve.theory == Theory::takagi_taupin)
    return evenly_spaced(tt->first_urad, tt->last_urad, request.solve.points);
  const YRange y = automatic_y_limits(d);
  const double a = theta_urad_from_y(d, y.first), b = theta_urad_from_y(d, y.last);
  // Neither end of the Y range is assumed to be the lower angle. With a = 30, b = -20 and a
  // Takagi–Taupin range of -50 to 25, the grid runs from -50 to 30.
  return evenly_spaced(std::min({a, b, tt->first_urad}), std::max({a, b, tt->last_urad}), request.solve.points);
}

template <double (*f)(const Derived&, double)>
std::vector<double> converted(const Derived& d, std::span<const double> in) {
  std::vector<double> out(in.size());
  std::transform(in.begin(), in.end(), out.begin(), [&](double x) { return f(d, x); });
  return out;
}

}  // namespace

// The first failing check gives the text, so the order decides which fault is reported when there
// are several.
std::string request_error(const CurveRequest& request) {
  if (request.y && request.theta_urad) return "give y or theta_urad, not both";
  for (const auto& given : {request.y, request.theta_urad})
    if (given)
      if (std::string why = points_error(static_cast<long long>(given->size())); !why.empty()) return why;
  if (request.y && request.y->empty()) return "y holds no value: a curve needs at least one point";
  if (request.theta_urad && request.theta_urad->empty())
    return "theta_urad holds no value: a curve needs at least one point";
  // The second argument is true only when neither axis is given, which is when the points come
  // from an automatic range.
  if (std::string why = options_error(request.solve, !request.y && !request.theta_urad); !why.empty()) return why;
  if (request.solve.theory == Theory::penning_polder && request.plate)
    if (std::string why = penning_polder_plate_error(*request.plate); !why.empty()) return why;
  return {};
}

Result<CurveResult> curve(const Crystal& crystal, const Setup& setup, const CurveRequest& given) {
  if (const std::string why = request_error(given); !why.empty()) throw std::invalid_argument(why);
  // Each part of the request on the same threads.
  const takagi_taupin::PoolForCall pool(given.solve.pool, given.solve.threads);
  // The copy lets the call's own pool be set without touching the caller's request. Its spans
  // still view the caller's values, which must live until the call returns.
  CurveRequest request = given;
  request.solve.pool = pool.get();
  Result<Derived> derived = derive(crystal, setup, request.solve);
  if (!derived) return derived.error();
  // The geometry is known only once the setup is derived, so this refusal cannot be part of
  // request_error.
  if (request.y && derived->case_geometry == takagi_taupin::Geometry::bragg)
    return Error{std::string(text::bragg_y), Error::Kind::setup};
  CurveResult r;
  r.derived = std::move(derived).value();
  const Derived& d = r.derived;
  const bool wants_pp = request.solve.theory != Theory::takagi_taupin;
  const bool wants_tt = request.solve.theory != Theory::penning_polder;

  // Y for the Penning–Polder curve, angles for the Takagi–Taupin one; a span
  // over the caller's values where they can be used as given.
  std::vector<double> y_storage, theta_storage;
  // These spans own nothing: they view the caller's values or the two vectors above, which must
  // not be resized once a span is taken.
  std::span<const double> y, theta;
  std::optional<YRange> automatic_y;
  if (request.y) {
    y = *request.y;
    // The chained assignment stores the vector first and then views the stored one, so the span
    // does not point into a temporary.
    if (wants_tt) theta = theta_storage = converted<theta_urad_from_y>(d, y);
  } else if (request.theta_urad) {
    theta = *request.theta_urad;
    if (wants_pp) y = y_storage = converted<y_from_theta_urad>(d, theta);
  } else if (!wants_tt) {
    automatic_y = automatic_y_limits(d);  // the grid of automatic_y_range, formed as the curve is
  } else {
    Result<std::vector<double>> angles = automatic_angles(d, request);
    if (!angles) return angles.error();
    theta = theta_storage = std::move(angles).value();
    if (wants_pp) y = y_storage = converted<y_from_theta_urad>(d, theta);
  }
  if (cancelled(request)) return cancelled_error();

  if (wants_tt) {
    Result<TakagiTaupinCurve> tt = takagi_taupin_curve(d, theta, takagi_taupin_options(request));
    if (!tt) return tt.error();
    r.takagi_taupin = std::move(tt).value();
    // Y values given by the caller are returned as they came, sparing them the rounding of a trip
    // to angles and back.
    r.takagi_taupin_y = request.y ? std::vector<double>(y.begin(), y.end())
                                  : converted<y_from_theta_urad>(d, r.takagi_taupin.theta_urad);
  }
  if (wants_pp) {
    // With an automatic Y range `y` is empty, so the size comes from the requested count: 501
    // points give size 501, not 0.
    const YSource source{.given = y,
                         .range = automatic_y,
                         .size = automatic_y ? static_cast<std::size_t>(request.solve.points) : y.size()};
    Result<PenningPolderCurve> pp = penning_polder_curve(d, source, request);
    if (!pp) return pp.error();
    r.penning_polder = std::move(pp).value();
  }
  return r;
}

}  // namespace model

namespace model {

Result<PolarizedCurveResult> polarized_curves(const Crystal& crystal, const Setup& setup, const CurveRequest& given) {
  if (const std::string why = request_error(given); !why.empty()) throw std::invalid_argument(why);
  // Each part of the request on the same threads.
  const takagi_taupin::PoolForCall pool(given.solve.pool, given.solve.threads);
  CurveRequest request = given;
  request.solve.pool = pool.get();
  if (request.y)
    throw std::invalid_argument("y stands for other angles at each polarization: give theta_urad for both");
  PolarizedCurveResult r;
  // Polarization 1, 2 and 3 fill entries 0, 1 and 2. The pointers lead into `r`, so it must stay
  // in place while they are used.
  const std::array<CurveResult*, 3> results{&r.s, &r.p, &r.mean};
  for (std::int32_t polarization = 1; polarization <= 3; ++polarization) {
    Setup one = setup;
    one.polarization = polarization;
    Result<Derived> derived = derive(crystal, one, request.solve);
    if (!derived) return derived.error();
    results[polarization - 1]->derived = std::move(derived).value();
  }
  const bool wants_pp = request.solve.theory != Theory::takagi_taupin;
  const bool wants_tt = request.solve.theory != Theory::penning_polder;

  std::vector<double> theta;
  if (request.theta_urad) {
    theta.assign(request.theta_urad->begin(), request.theta_urad->end());
  } else {
    // Starting from an inverted, infinite interval lets the first real limits replace both ends
    // when Takagi–Taupin has not set them.
    double first = std::numeric_limits<double>::infinity(), last = -first;
    if (wants_tt) {
      Result<ThetaRange> tt = takagi_taupin_limits_for(r.mean.derived, request);
      if (!tt) return tt.error();
      first = tt->first_urad;
      last = tt->last_urad;
    }
    if (wants_pp)
      for (const CurveResult* one : {&r.s, &r.p}) {
        // Each polarization turns its Y limits into angles with its own derived quantities. If s
        // spans -40 to 35 and p -25 to 45, the common range becomes -40 to 45.
        const YRange y = automatic_y_limits(one->derived);
        const double a = theta_urad_from_y(one->derived, y.first), b = theta_urad_from_y(one->derived, y.last);
        first = std::min({first, a, b});
        last = std::max({last, a, b});
      }
    theta = evenly_spaced(first, last, request.solve.points);
  }
  if (cancelled(request)) return cancelled_error();

  if (wants_tt) {
    Result<PolarizedTakagiTaupinCurves> tt =
        takagi_taupin_polarized_curves(r.mean.derived, theta, takagi_taupin_options(request));
    if (!tt) return tt.error();
    r.s.takagi_taupin = std::move(tt->s);
    r.p.takagi_taupin = std::move(tt->p);
    r.mean.takagi_taupin = std::move(tt->mean);
    // The angles are shared but the Y are not: each result converts them with its own derived
    // quantities.
    for (CurveResult* one : results) one->takagi_taupin_y = converted<y_from_theta_urad>(one->derived, theta);
  }
  if (wants_pp) {
    for (CurveResult* one : results) {
      // This vector has to outlive the call below, whose source only views it.
      const std::vector<double> y = converted<y_from_theta_urad>(one->derived, theta);
      Result<PenningPolderCurve> pp =
          penning_polder_curve(one->derived, {.given = y, .range = std::nullopt, .size = y.size()}, request);
      if (!pp) return pp.error();
      one->penning_polder = std::move(pp).value();
    }
    // The mean's axes are those of polarization 3 at the angles; its intensities the mean of s and p.
    PenningPolderCurve& m = r.mean.penning_polder;
    const PenningPolderCurve &a = r.s.penning_polder, &b = r.p.penning_polder;
    // Runs after the loop because it needs the finished s and p curves, and it overwrites the
    // intensities just computed for polarization 3. A reflectivity of 0.8 for s and 0.4 for p
    // gives 0.6. The three curves have theta.size() points each, so one index fits them.
    for (auto column : {&PenningPolderCurve::c4, &PenningPolderCurve::c3, &PenningPolderCurve::c2,
                        &PenningPolderCurve::reflectivity, &PenningPolderCurve::total})
      for (std::size_t i = 0; i < theta.size(); ++i) (m.*column)[i] = ((a.*column)[i] + (b.*column)[i]) / 2.0;
  }
  return r;
}

}  // namespace model
