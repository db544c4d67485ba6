// bendoscope._core's flags of a Penning–Polder curve: where it is not to be
// trusted, and the departure estimate behind the flag that says how far.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <utility>
#include <vector>

#include "bindings.h"
#include "model/model.h"
#include "model/penning_polder_flags.h"

namespace py = pybind11;

namespace {

// None becomes an empty optional; anything else must be a bound Plate, or the cast throws.
std::optional<model::Plate> plate_of(const py::object& plate) {
  if (plate.is_none()) return std::nullopt;
  return plate.cast<model::Plate>();
}

// Recomputes the flags from columns Python already holds, by the same summarize and
// penning_polder_flags calls that a curve request uses.
py::list flags(const model::Derived& d, const py::handle& theta_urad, const py::handle& total,
               const py::object& plate) {
  const std::optional<model::Plate> given = plate_of(plate);
  const std::vector<double> theta = bendoscope_python::vector_of(theta_urad, "theta_urad");
  const std::vector<double> values = bendoscope_python::vector_of(total, "total");
  // The two columns are paired point by point, so 500 angles with 499 totals are refused before
  // summarize sees them.
  if (theta.size() != values.size()) throw py::value_error("theta_urad and total differ in length");
  // Declared outside the block so that the result outlives the GIL's release; the tuples below are
  // Python objects and can be built only once the lock is back.
  std::vector<model::Flag> found;
  {
    py::gil_scoped_release unlocked;
    found = model::penning_polder_flags(d, model::summarize(theta, values, d), given);
  }
  py::list out;
  for (const model::Flag& f : found) out.append(py::make_tuple(f.id, f.reason));
  return out;
}

// Needs only the derived setup and the optional plate, no curve. It keeps the GIL throughout.
py::dict estimate(const model::Derived& d, const py::object& plate) {
  const model::DepartureEstimate e = model::departure_estimate(d, plate_of(plate));
  py::dict r;
  // Passed on beside the other values, which are filled in whether or not it is true, so callers
  // have to look at it themselves.
  r["known"] = e.known;
  r["score"] = e.score;
  r["darwin_urad"] = e.darwin_urad;
  r["plateau_urad"] = e.plateau_urad;
  r["ray_urad"] = e.ray_urad;
  r["mu_t_over_gamma0"] = e.mu_t_over_gamma0;
  r["geometry"] = e.geometry;
  r["weak_bending"] = e.weak_bending;
  r["absorption"] = e.absorption;
  r["new_wavefields"] = e.new_wavefields;
  r["beta_positive"] = e.beta_positive;
  return r;
}

}  // namespace

void bind_flags(py::module_& m) {
  m.def("penning_polder_flags", &flags, py::arg("derived"), py::arg("theta_urad"), py::arg("total"),
        py::arg("plate") = py::none(),
        "The flags of a Penning-Polder curve of `derived` with this total: (id, reason) pairs; plate: that of "
        "the Takagi-Taupin curve beside it.");
  m.def("departure_estimate", &estimate, py::arg("derived"), py::arg("plate") = py::none(),
        "The widths and terms of the estimate of Penning-Polder's departure from Takagi-Taupin (of the plate, "
        "when one is given).");
}
