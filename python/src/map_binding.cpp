// bendoscope._core's reflectivity map: the table over angle × energy, made
// once (Ctrl-C stops it between energies), and its lookup per ray.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "attenuation_arguments.h"
#include "bindings.h"
#include "interruptible.h"
#include "option_names.h"
#include "requests/requests.h"

namespace py = pybind11;

namespace {

using bendoscope_python::Array;
using bendoscope_python::attenuation_of;
using bendoscope_python::vector_of;

using bendoscope_python::raise_error;

// Turns the Python arguments into C++ values first, because those conversions touch Python objects
// and can raise, and only then starts the long computation. It ends in one of three ways: the
// pending Python exception after an interruption, the library's error through raise_error, or the
// finished map.
model::ReflectivityMap make_map(const model::Crystal& crystal, double photon_energy_eV, std::int32_t polarization,
                                double radius_m, double asymmetry_deg, double thickness_mm, double poisson_ratio,
                                const py::handle& theta_urad, const py::handle& energy_eV, const std::string& theory,
                                const py::object& anticlastic, double tolerance, unsigned threads,
                                const std::string& attenuation, const py::handle& extra_energy_eV,
                                const py::handle& extra_mu_per_m, const py::object& plate,
                                const py::object& interpolation_tolerance) {
  // Filled by position, so the order here must follow the fields of model::Setup; scan_binding.cpp
  // names the same six columns in the same order.
  const model::Setup setup{photon_energy_eV, polarization, radius_m, asymmetry_deg, thickness_mm, poisson_ratio};
  model::ReflectivityMapOptions options{
      .solve = {.theory = theory_of(theory),
                .attenuation = attenuation_of(attenuation, extra_energy_eV, extra_mu_per_m),
                .tolerance = tolerance,
                .threads = threads}};
  options.solve.pool = bendoscope_python::module_pool(threads);
  // None leaves the holding that ReflectivityMapOptions starts with. A name is checked by the
  // holding_of of option_names.h, which raises ValueError for an unknown one.
  if (!anticlastic.is_none()) options.holding = holding_of(anticlastic.cast<std::string>());
  if (!plate.is_none()) options.plate = plate.cast<const model::Plate&>();  // in place of anticlastic
  if (!interpolation_tolerance.is_none()) options.interpolation_tolerance = interpolation_tolerance.cast<double>();
  const std::vector<double> theta = vector_of(theta_urad, "theta_urad"), energy = vector_of(energy_eV, "energy_eV");
  // The work runs while the calling thread watches for Ctrl-C, so the function reads the converted
  // vectors and options and no Python object. It sets the cancel pointer in its own copy of the
  // options, which keeps the address of the run's flag out of the outer ones.
  auto run = bendoscope_python::run_interruptible([&](const std::atomic<bool>& cancel) {
    model::ReflectivityMapOptions o = options;
    o.solve.cancel = &cancel;
    return model::reflectivity_map(crystal, setup, theta, energy, o);
  });
  // Tested before the value: after an interruption a Python exception is already pending, and
  // error_already_set carries it on, so the caller sees KeyboardInterrupt and not the library's
  // own error for a cancelled run.
  if (run.interrupted) throw py::error_already_set();
  if (!run.value) raise_error(run.value.error());
  // Moved out, since a copy would duplicate the whole table.
  return std::move(run.value).value();
}

// Rays a chunk: under a millisecond of look-ups, some five of amplitudes.
constexpr std::size_t rays_per_chunk = std::size_t{1} << 16;

// `f(first, count)` over the rays chunk by chunk without the GIL, with Python's signal handlers
// run between chunks: Ctrl-C stops a look-up of 10^8 rays at once, not when it ends.
template <class F>
void over_rays(std::size_t n, F&& f) {
  // The last chunk takes what is left: 150000 rays run as 65536, 65536 and 18928, starting at 0,
  // 65536 and 131072. With no rays, f is not called at all.
  for (std::size_t first = 0; first < n; first += rays_per_chunk) {
    {
      // The inner braces end this release before the signal check, which needs the GIL. While it
      // lasts, f may use raw buffers but must not create, read or release Python objects.
      py::gil_scoped_release unlocked;
      f(first, std::min(rays_per_chunk, n - first));
    }
    // Python runs its signal handlers in the main thread alone, so a call from another thread goes
    // through to its end. When this throws, the caller's partly filled output is dropped with it.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();  // KeyboardInterrupt
  }
}

// Looks up one reflectivity per ray, for arrays of any shape. The rays are handled as one flat run
// of n values, and the result takes the shape of the inputs.
Array look_up(const model::ReflectivityMap& map, const py::handle& glancing, const py::handle& energy) {
  // These own the arrays, possibly converted copies, that the raw pointers below read, so they
  // must live until over_rays returns.
  Array g = Array::ensure(glancing), e = Array::ensure(energy);
  if (!g || !e) throw py::error_already_set();
  // The number of dimensions is compared first because std::equal reads g.ndim() lengths from both
  // shapes. Nothing is broadcast: shape (3,) against (3, 1) is refused, as is a single energy for
  // many angles.
  if (g.ndim() != e.ndim() || !std::equal(g.shape(), g.shape() + g.ndim(), e.shape()))
    throw py::value_error("glancing_angle_rad and energy_eV must have the same shape");
  // Allocated while the GIL is held; the loop then writes through the bare pointer.
  Array out(std::vector<py::ssize_t>(g.shape(), g.shape() + g.ndim()));
  const auto n = static_cast<std::size_t>(g.size());
  const double *gd = g.data(), *ed = e.data();
  double* od = out.mutable_data();
  over_rays(n, [&](std::size_t first, std::size_t count) {
    // All three pointers advance by the same offset, so ray i of the input fills element i of the
    // output whatever the chunk size.
    model::look_up(map, {gd + first, count}, {ed + first, count}, {od + first, count});
  });
  return out;
}

// Dh and D0 per ray, each shaped as the rays.
py::tuple look_up_amplitudes(const model::ReflectivityMap& map, const py::handle& glancing, const py::handle& energy) {
  Array g = Array::ensure(glancing), e = Array::ensure(energy);
  if (!g || !e) throw py::error_already_set();
  if (g.ndim() != e.ndim() || !std::equal(g.shape(), g.shape() + g.ndim(), e.shape()))
    throw py::value_error("glancing_angle_rad and energy_eV must have the same shape");
  // Refused before the outputs are allocated and before the loop, so the amplitude look-up does
  // not start on a map whose tables are empty. Python can ask beforehand through has_amplitudes,
  // which makes the same test.
  if (map.diffracted_modulus.empty())
    throw py::value_error("this map has no amplitudes: a Takagi-Taupin map of the s or p polarization has them");
  const std::vector<py::ssize_t> shape(g.shape(), g.shape() + g.ndim());
  py::array_t<std::complex<double>> dh(shape), d0(shape);
  const auto n = static_cast<std::size_t>(g.size());
  const double *gd = g.data(), *ed = e.data();
  std::complex<double>*hd = dh.mutable_data(), *zd = d0.mutable_data();
  // One pass fills both outputs, so Dh and D0 of a ray come from the same look-up.
  over_rays(n, [&](std::size_t first, std::size_t count) {
    model::look_up_amplitudes(map, {gd + first, count}, {ed + first, count}, {hd + first, count}, {zd + first, count});
  });
  return py::make_tuple(dh, d0);
}

// One row per energy and one column per angle, with the angle running fastest in the flat table.
// For 3 energies and 200 angles, element [2, 5] is flat value 405. Each read of the property makes
// a new array, so changing it in Python leaves the map as it was.
Array table_of(const model::ReflectivityMap& m) {
  Array a({static_cast<py::ssize_t>(m.energy_eV.size()), static_cast<py::ssize_t>(m.theta_urad.size())});
  // Copies as many values as the table holds, so the table must have exactly energies times angles
  // of them, the size just allocated.
  std::copy(m.reflectivity.begin(), m.reflectivity.end(), a.mutable_data());
  return a;
}

}  // namespace

// No constructor is bound, so Python gets a map from reflectivity_map and reads it through
// properties that cannot be set.
void bind_map(py::module_& m) {
  py::class_<model::ReflectivityMap>(m, "ReflectivityMap", "A setup's reflectivity over angle x energy.")
      .def_property_readonly("theta_urad",
                             [](const model::ReflectivityMap& r) { return bendoscope_python::array_of(r.theta_urad); })
      .def_property_readonly("energy_eV",
                             [](const model::ReflectivityMap& r) { return bendoscope_python::array_of(r.energy_eV); })
      .def_property_readonly("bragg_angle_rad",
                             [](const model::ReflectivityMap& r) {
                               return bendoscope_python::array_of(r.bragg_angle_rad);
                             })
      .def_property_readonly("reflectivity", &table_of)
      .def_readonly("interpolation_error", &model::ReflectivityMap::interpolation_error)
      .def_readonly("amplitude_interpolation_error", &model::ReflectivityMap::amplitude_interpolation_error)
      .def_property_readonly("has_amplitudes",
                             [](const model::ReflectivityMap& r) { return !r.diffracted_modulus.empty(); })
      .def_readonly("warnings", &model::ReflectivityMap::warnings)
      .def_property_readonly("geometry",
                             [](const model::ReflectivityMap& map) {
                               return std::string(takagi_taupin::geometry_name(map.geometry));
                             })
      .def("look_up", &look_up, py::arg("glancing_angle_rad"), py::arg("energy_eV"))
      .def("look_up_amplitudes", &look_up_amplitudes, py::arg("glancing_angle_rad"), py::arg("energy_eV"));
  // The names are matched to make_map's parameters by position, so both lists must change
  // together. Those after kw_only must be given by name, and those without a default must be
  // given.
  m.def("reflectivity_map", &make_map, py::arg("crystal"), py::arg("photon_energy_eV"), py::arg("polarization"),
        py::arg("radius_m"), py::arg("asymmetry_deg"), py::arg("thickness_mm"), py::arg("poisson_ratio"), py::kw_only(),
        py::arg("theta_urad"), py::arg("energy_eV"), py::arg("theory"), py::arg("anticlastic") = py::none(),
        py::arg("tolerance"), py::arg("threads"), py::arg("attenuation"), py::arg("extra_energy_eV") = py::none(),
        py::arg("extra_mu_per_m") = py::none(), py::arg("plate") = py::none(),
        py::arg("interpolation_tolerance") = py::none(),
        "The reflectivity map of a setup over theta_urad x energy_eV; plate: the Takagi-Taupin plate, in place of "
        "anticlastic; interpolation_tolerance: the largest stated error, the grids' counts then chosen over their "
        "ranges.");
}
