// bendoscope._core.curve_request: a whole curve request in one call. The
// library derives the setup, picks the range, solves in one theory or both;
// the call runs through run_interruptible, so Ctrl-C stops it within a poll.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <complex>
#include <optional>
#include <string>
#include <type_traits>

#include "attenuation_arguments.h"
#include "bindings.h"
#include "interruptible.h"
#include "option_names.h"
#include "requests/curve_request.h"
#include "requests/requests.h"

namespace py = pybind11;

namespace bendoscope_python {
namespace {

// A count as Python writes one: an int (numpy's too), not a float or a bool.
long long whole_number(const py::handle& value, const char* what) {
  if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr()))
    throw py::value_error(std::string(what) + " must be a whole number, not " + py::repr(value).cast<std::string>());
  int overflow = 0;
  py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  const long long n = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0)
    throw py::value_error(std::string(what) + " " + py::repr(value).cast<std::string>() + " is out of range");
  return n;
}

double real_number(const py::handle& value, const char* what) {
  PyObject* f = PyNumber_Float(value.ptr());
  if (f == nullptr) {
    PyErr_Clear();
    throw py::value_error(std::string(what) + " " + py::repr(value).cast<std::string>() + ": not a number");
  }
  const double x = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return x;
}

// With the curve's flags: where the theory is not to be trusted for this setup (and the plate of
// the Takagi–Taupin curve beside it).
py::dict penning_polder_columns(model::PenningPolderCurve&& c, const model::Derived& derived,
                                const std::optional<model::Plate>& plate) {
  py::dict d;
  py::list flags;
  for (const model::Flag& f :
       model::penning_polder_flags(derived, model::summarize(c.theta_urad, c.total, derived), plate))
    flags.append(py::make_tuple(f.id, f.reason));
  d["flags"] = flags;
  d["theta_inc_mrad"] = array_from(std::move(c.theta_inc_mrad));
  d["theta_ref_mrad"] = array_from(std::move(c.theta_ref_mrad));
  d["theta_inc_deg"] = array_from(std::move(c.theta_inc_deg));
  d["y"] = array_from(std::move(c.y));
  d["c4"] = array_from(std::move(c.c4));
  d["c3"] = array_from(std::move(c.c3));
  d["c2"] = array_from(std::move(c.c2));
  d["reflectivity"] = array_from(std::move(c.reflectivity));
  d["theta_urad"] = array_from(std::move(c.theta_urad));
  d["total"] = array_from(std::move(c.total));
  return d;
}

py::dict takagi_taupin_columns(model::TakagiTaupinCurve&& c, std::vector<double>&& y,
                               model::TakagiTaupinOptions options) {
  py::dict d;
  options.cancel = nullptr;  // the flag lived only as long as the call, the pool is the module's
  options.pool = nullptr;
  d["options"] = options;
  d["theta_urad"] = array_from(std::move(c.theta_urad));
  d["y"] = array_from(std::move(y));
  d["diffracted"] = array_from(std::move(c.diffracted));
  d["transmission"] = array_from(std::move(c.transmission));
  d["total"] = array_from(std::move(c.total));
  if (!c.diffracted_amplitude.empty()) {  // an s or p curve
    d["diffracted_amplitude"] = complex_array_from(std::move(c.diffracted_amplitude));
    d["transmitted_amplitude"] = complex_array_from(std::move(c.transmitted_amplitude));
  }
  d["unconverged"] = c.unconverged;
  d["outside_window"] = c.outside_window;
  d["tails_urad"] = py::make_tuple(c.tail_below_urad, c.tail_above_urad);
  d["warnings"] = c.warnings;
  return d;
}

// A Penning–Polder curve of this many points takes some 15 ms on a slow core:
// it runs on the calling thread, which is then back to Python's signal
// handlers well within the 0.2 s a Ctrl-C may wait. Handing a call to one of
// run_interruptible's kept threads and back costs more than such a curve of a
// few points takes.
constexpr long long quick_points = 1 << 16;

bool quick(const model::CurveRequest& r) {
  if (r.solve.theory != model::Theory::penning_polder) return false;  // no bound on a Takagi–Taupin point's cost
  const long long n = r.y            ? static_cast<long long>(r.y->size())
                      : r.theta_urad ? static_cast<long long>(r.theta_urad->size())
                                     : r.solve.points;
  return n <= quick_points;
}

template <class F>
Interruptible<std::invoke_result_t<F&, const std::atomic<bool>&>> run_here(F& call) {
  const std::atomic<bool> never{false};
  py::gil_scoped_release unlocked;
  return {call(never), false};
}

const char* const curve_request_doc =
    "A curve request in one call: (derived, penning_polder columns or None, takagi_taupin columns or None).\n"
    "attenuation photo (the program's) or total, with the extra table (extra_energy_eV, extra_mu_per_m).\n"
    "ValueError for a malformed request; SetupError from derive() or the Takagi-Taupin solver;\n"
    "KeyboardInterrupt when Ctrl-C stops it.";

// A count of threads, None for every core; one the options cannot hold is refused as
// options_error refuses one too large.
unsigned threads_of(const py::object& threads) {
  const long long count = threads.is_none() ? 0 : whole_number(threads, "threads");
  if (const std::string why = model::threads_error(count); !why.empty()) throw py::value_error(why);
  return static_cast<unsigned>(count);
}

// The request as Python gives it, checked (as curve_request checks it).
struct Request {
  model::CurveRequest request;
  std::optional<Array> y, theta;  // the storage request.y and request.theta_urad point into
};

void fill_request(Request& r, const py::object& y_values, const py::object& theta_values, const py::object& points,
                  const std::string& theory, const py::object& anticlastic, const py::object& tolerance,
                  const py::object& threads, const py::object& plate, const model::AttenuationOptions& attenuation) {
  model::CurveRequest& request = r.request;
  request.solve = {.theory = theory_of(theory),
                   .attenuation = attenuation,
                   .points = whole_number(points, "points"),
                   .tolerance = real_number(tolerance, "tolerance"),
                   .threads = threads_of(threads)};
  request.solve.pool = module_pool(request.solve.threads);
  if (!anticlastic.is_none()) request.holding = holding_of(anticlastic.cast<std::string>());
  if (!plate.is_none()) request.plate = plate.cast<const model::Plate&>();
  if (!y_values.is_none()) request.y = as_span(*(r.y = one_dimensional(y_values, "y")));
  if (!theta_values.is_none()) request.theta_urad = as_span(*(r.theta = one_dimensional(theta_values, "theta_urad")));
  if (const std::string why = model::request_error(request); !why.empty()) throw py::value_error(why);
}

// The library's answer, or Python's KeyboardInterrupt or the error it gave.
template <class F>
auto answer(const model::CurveRequest& request, F&& solve) {
  auto call = [&](const std::atomic<bool>& cancel) {
    model::CurveRequest asked = request;
    asked.solve.cancel = &cancel;
    return solve(asked);
  };
  auto run = quick(request) ? run_here(call) : run_interruptible(call);
  if (run.interrupted) throw py::error_already_set();  // KeyboardInterrupt
  if (!run.value) raise_error(run.value.error());
  return std::move(run.value).value();
}

py::tuple result_tuple(model::CurveResult&& r, const model::CurveRequest& request) {
  const bool pp = request.solve.theory != model::Theory::takagi_taupin;
  const bool tt = request.solve.theory != model::Theory::penning_polder;
  py::object pp_columns =
      pp ? py::object(penning_polder_columns(std::move(r.penning_polder), r.derived, request.plate)) : py::none();
  return py::make_tuple(py::cast(std::move(r.derived)), pp_columns,
                        tt ? py::object(takagi_taupin_columns(std::move(r.takagi_taupin), std::move(r.takagi_taupin_y),
                                                              model::takagi_taupin_options(request)))
                           : py::none());
}

const char* const polarized_request_doc =
    "curve_request at the s and p polarizations and for an unpolarized beam, at the same angles and attenuation:\n"
    "a tuple of three (derived, penning_polder, takagi_taupin) tuples, s, p and their mean.";

// A request binding: the request as Python gives it, checked, then `solve(crystal, setup, request)`.
template <class Solve>
void def_request(py::module_& m, const char* name, const char* doc, Solve solve) {
  m.def(
      name,
      [solve](const model::Crystal& crystal, const model::Setup& setup, const py::object& y_values,
              const py::object& theta_values, const py::object& points, const std::string& theory,
              const py::object& anticlastic, const py::object& tolerance, const py::object& threads,
              const py::object& plate, const std::string& attenuation, const py::handle& extra_energy_eV,
              const py::handle& extra_mu_per_m) {
        Request r;
        fill_request(r, y_values, theta_values, points, theory, anticlastic, tolerance, threads, plate,
                     attenuation_of(attenuation, extra_energy_eV, extra_mu_per_m));
        return solve(crystal, setup, r.request);
      },
      doc, py::arg("crystal"), py::arg("setup"), py::kw_only(), py::arg("y") = py::none(),
      py::arg("theta_urad") = py::none(), py::arg("points"), py::arg("theory"), py::arg("anticlastic") = py::none(),
      py::arg("tolerance"), py::arg("threads"), py::arg("plate") = py::none(), py::arg("attenuation"),
      py::arg("extra_energy_eV") = py::none(), py::arg("extra_mu_per_m") = py::none());
}

}  // namespace

void bind_curve(py::module_& m) {
  def_request(m, "curve_request", curve_request_doc,
              [](const model::Crystal& crystal, const model::Setup& setup, const model::CurveRequest& request) {
                model::CurveResult result = answer(request, [&](const model::CurveRequest& asked) {
                  return model::curve(crystal, setup, asked);
                });
                return result_tuple(std::move(result), request);
              });
  def_request(m, "polarized_curve_request", polarized_request_doc,
              [](const model::Crystal& crystal, const model::Setup& setup, const model::CurveRequest& request) {
                model::PolarizedCurveResult result = answer(request, [&](const model::CurveRequest& asked) {
                  return model::polarized_curves(crystal, setup, asked);
                });
                return py::make_tuple(result_tuple(std::move(result.s), request),
                                      result_tuple(std::move(result.p), request),
                                      result_tuple(std::move(result.mean), request));
              });

  m.def(
      "polarization_code",
      [](const std::string& name) -> std::optional<std::int32_t> { return model::polarization_named(name); },
      "The code 1, 2 or 3 of a polarization name (s, p, unpolarized, ...), None for another text.");
}

}  // namespace bendoscope_python
