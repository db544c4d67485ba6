// bendoscope.Setup and bendoscope.TakagiTaupinOptions: the library's own
// structs as Python classes, so that a request crosses into C++ as one value
// and each field is converted and checked here, once. A value Python cannot
// read as the field's type is refused with SetupError (also a ValueError),
// naming the field.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bindings.h"
#include "model/choice_names.h"
#include "model/penning_polder_names.h"
#include "model/takagi_taupin_curve.h"
#include "option_names.h"
#include "requests/curve_request.h"

namespace py = pybind11;

namespace bendoscope_python {
namespace {

// The fields in the order of model::Setup, each named once: every conversion
// below walks this table. The polarization is the one integer.
struct Field {
  // Serves as the constructor keyword, the key in as_dict(), the entry in Setup.fields and the
  // name in an error text.
  const char* name;
  double model::Setup::*real;  // nullptr: the polarization
  const char* quantity;        // of bendoscope.units, whose unit is the field's
};
// The order here is a contract: setup_of() and setup_tuple() work by position, so the
// constructor's argument list and the pickled tuple must match it. Swapping two number fields here
// alone would still run, but would put values in the wrong members.
constexpr std::array<Field, 6> setup_fields{{{"photon_energy_eV", &model::Setup::photon_energy_eV, "energy"},
                                             {"polarization", nullptr, nullptr},
                                             {"radius_m", &model::Setup::radius_m, "radius"},
                                             {"asymmetry_deg", &model::Setup::asymmetry_deg, "asymmetry"},
                                             {"thickness_mm", &model::Setup::thickness_mm, "thickness"},
                                             {"poisson_ratio", &model::Setup::poisson_ratio, "poisson"}}};

// Used for refused values, so that a text appears with its quotes and 5 and '5' can be told apart
// in the message.
std::string repr_of(const py::handle& value) { return py::repr(value).cast<std::string>(); }

}  // namespace

// Texts and numbers take separate paths: a str goes to the Python unit parser, and anything else
// to Python's float(). Texts are caught first because float("5") would succeed and so bypass the
// parser and its check of the quantity.
double real_of(const py::handle& value, const char* field, const char* quantity, const char* bare_unit) {
  if (py::isinstance<py::str>(value)) {
    // A text with a unit ("80keV", "5m") is read as the tools read it, by the one parser of units.
    try {
      // Looked up at each call, so bendoscope.units is needed only once a text is actually given.
      const py::object parse = py::module_::import("bendoscope.units").attr("parse_value");
      return (bare_unit != nullptr ? parse(value, quantity, bare_unit) : parse(value, quantity)).cast<double>();
    } catch (py::error_already_set& e) {
      // Only a ValueError means that the text was bad. Anything else, such as a failed import of
      // the module, goes on to Python unchanged instead of being reported as a wrong field value.
      if (!e.matches(PyExc_ValueError)) throw;
      raise_error("SetupError", std::string(field) + ": " + py::str(e.value()).cast<std::string>());
    }
  }
  PyObject* f = PyNumber_Float(value.ptr());  // float(value): numbers, numpy scalars
  if (f == nullptr) {
    // The pending TypeError or ValueError has to go first: repr_of() calls back into Python, which
    // must not run with an error already set.
    PyErr_Clear();
    raise_error("SetupError", std::string(field) + " " + repr_of(value) + ": not a number");
  }
  const double x = PyFloat_AS_DOUBLE(f);
  // PyNumber_Float returned a new reference, so it is released here, after the double has been
  // copied out.
  Py_DECREF(f);
  return x;
}

// A name ("s", "p", "unpolarized", ...) or a whole number; a number other than
// 1, 2, 3 is kept, so that derive() answers it with the program's own message.
std::int32_t polarization_of(const py::handle& value) {
  // Callers rely on this not returning: the lines after each refuse() use the value that was just
  // found to be unusable, for instance by dereferencing an empty optional.
  const auto refuse = [&] { raise_error("SetupError", model::unknown_polarization(repr_of(value))); };
  // Three readings are tried in turn: a name, then an integer through __index__, then a float with
  // a whole value. So "P", 2, a numpy integer and 2.0 all give 2, while 2.5 is refused.
  if (py::isinstance<py::str>(value)) {
    const std::optional<std::int32_t> code = model::polarization_named(value.cast<std::string>());
    if (!code) refuse();
    return *code;
  }
  // Python's bool is a subclass of int, so without this test True would pass the integer branch
  // and be taken as 1, s polarization.
  if (py::isinstance<py::bool_>(value)) refuse();
  if (PyIndex_Check(value.ptr())) {
    int overflow = 0;
    // PyNumber_Index hands over a new reference, or null with a Python error set; steal takes
    // ownership without counting it twice, and the next line passes such an error on.
    py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    const long long code = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // Both tests are needed. 2**70 does not fit a long long: the call returns -1 and reports it
    // only through overflow. 2**40 does fit, but is above the 32-bit maximum and would be cut by
    // the cast below.
    if (overflow != 0 || code < std::numeric_limits<std::int32_t>::min() ||
        code > std::numeric_limits<std::int32_t>::max())
      refuse();
    return static_cast<std::int32_t>(code);
  }
  PyObject* f = PyNumber_Float(value.ptr());
  if (f == nullptr) {
    PyErr_Clear();
    refuse();
  }
  const double x = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  // Written as a negated equality so that nan, which equals nothing, is refused. Infinity passes
  // the trunc test and is caught by the magnitude test, which also keeps the cast below within the
  // range of int32_t.
  if (!(std::trunc(x) == x) || std::fabs(x) > 2147483647.0) refuse();
  return static_cast<std::int32_t>(x);
}

namespace {

// A null member pointer marks the polarization, the one field with its own reader; the others
// share real_of().
void set_field(model::Setup& s, const Field& f, const py::handle& value) {
  if (f.real != nullptr) s.*f.real = real_of(value, f.name, f.quantity);
  else s.polarization = polarization_of(value);
}

// The lookup by name behind replace(). An unknown name ends in a TypeError, as an unexpected
// keyword does in Python. The field list in that text is written by hand and must follow the
// table.
void set_field(model::Setup& s, const std::string& name, const py::handle& value) {
  for (const Field& f : setup_fields)
    if (name == f.name) return set_field(s, f, value);
  throw py::type_error("Setup has no field '" + name +
                       "': its fields are photon_energy_eV, polarization, "
                       "radius_m, asymmetry_deg, thickness_mm, poisson_ratio");
}

// The common form behind as_dict(), equality, hashing and pickling, which keeps these four in
// agreement on which fields count. Both branches are wrapped as py::object because the conditional
// needs a single type.
py::tuple setup_tuple(const model::Setup& s) {
  py::tuple t(setup_fields.size());
  for (std::size_t i = 0; i < setup_fields.size(); ++i)
    t[i] = setup_fields[i].real != nullptr ? py::object(py::float_(s.*setup_fields[i].real))
                                           : py::object(py::int_(s.polarization));
  return t;
}

// The constructor and unpickling both come through here, so both apply the same checks. Fields are
// converted in table order and the first bad one throws, so no half-filled Setup is returned.
model::Setup setup_of(const std::array<py::object, 6>& values) {
  model::Setup s;
  for (std::size_t i = 0; i < setup_fields.size(); ++i) set_field(s, setup_fields[i], values[i]);
  return s;
}

// Python's repr of a float is the shortest text that reads back to the same value, and it keeps
// the point: 0.3 gives 0.3 and 5 gives 5.0. std::to_string would give 0.300000 and lose small
// digits.
std::string number_repr(double x) { return py::repr(py::float_(x)).cast<std::string>(); }

const char* const setup_doc = R"(One setting of the bent crystal.

The defaults are the program's, so ``Setup()`` is its default run
(Si 111 at 33.169 keV, R = 12.98 m, asymmetry 63.78 deg, 0.7 mm).
A Setup cannot be changed; ``replace()`` gives a changed copy.

Parameters
----------
photon_energy_eV : float or str
    Photon energy, eV; each number field also takes a text with a unit, as
    the tools read it (``"80keV"``, ``"5m"``, ``"60deg"``, ``"1mm"``).
polarization : int or str
    1 or ``"s"``, 2 or ``"p"``, 3 or ``"unpolarized"`` (any case; also
    ``"sigma"``, ``"pi"``, ``"unpolarised"``); kept as the number. Another
    whole number is kept too, and refused by derive() with the program's text.
radius_m : float
    Radius of curvature, m; 0 stands for 1.0e6 m (a flat crystal).
asymmetry_deg : float
    Asymmetry angle, degrees; 90 is the symmetric transmission case.
thickness_mm : float
    Crystal thickness, mm; 0 stands for 1000 mm.
poisson_ratio : float
    Poisson ratio of the crystal.

Raises
------
SetupError
    A value that is not a number (nor a text with a unit of its quantity), a
    polarization that is neither a name nor a whole number.

Examples
--------
>>> s = Setup(photon_energy_eV=50000, radius_m=5, polarization="p")
>>> s.polarization
2
>>> s.replace(radius_m=10).radius_m
10.0
>>> Setup(photon_energy_eV="80keV", thickness_mm="300um").thickness_mm
0.3
>>> list(Setup().as_dict())[:2]
['photon_energy_eV', 'polarization']
)";

// The Setup class: its fields, a copy with some changed, equality, hashing and pickling.
void bind_setup_class(py::module_& m) {
  // The Python default arguments are read from the struct when the module is set up, so a default
  // changed there carries over. The numbers quoted in setup_doc are plain text and do not.
  const model::Setup defaults{};
  py::class_<model::Setup> cls(m, "Setup", setup_doc);
  // The arguments are taken as plain objects so that pybind11 does no conversion of its own:
  // declared as double, "80keV" would fail with a TypeError before real_of() could read it.
  cls.def(py::init([](const py::object& photon_energy_eV, const py::object& polarization, const py::object& radius_m,
                      const py::object& asymmetry_deg, const py::object& thickness_mm,
                      const py::object& poisson_ratio) {
            return setup_of({photon_energy_eV, polarization, radius_m, asymmetry_deg, thickness_mm, poisson_ratio});
          }),
          py::arg("photon_energy_eV") = defaults.photon_energy_eV, py::arg("polarization") = defaults.polarization,
          py::arg("radius_m") = defaults.radius_m, py::arg("asymmetry_deg") = defaults.asymmetry_deg,
          py::arg("thickness_mm") = defaults.thickness_mm, py::arg("poisson_ratio") = defaults.poisson_ratio)
      .def_readonly("photon_energy_eV", &model::Setup::photon_energy_eV, "photon energy, eV")
      .def_readonly("polarization", &model::Setup::polarization, "1 s, 2 p, 3 unpolarized")
      .def_readonly("radius_m", &model::Setup::radius_m, "radius of curvature, m; 0 stands for 1.0e6 m")
      .def_readonly("asymmetry_deg", &model::Setup::asymmetry_deg, "asymmetry angle, deg")
      .def_readonly("thickness_mm", &model::Setup::thickness_mm, "thickness, mm; 0 stands for 1000 mm")
      .def_readonly("poisson_ratio", &model::Setup::poisson_ratio, "Poisson ratio")
      .def(
          "replace",
          [](const model::Setup& s, const py::kwargs& changes) {
            model::Setup changed = s;
            // Works on the copy, so an error at any name leaves the original as it was. Only the
            // named fields are converted; the rest are carried over.
            for (const auto& [name, value] : changes) set_field(changed, name.cast<std::string>(), value);
            return changed;
          },
          "A copy with the named values changed.\n\n>>> Setup().replace(photon_energy_eV=40000).photon_energy_eV\n"
          "40000.0")
      .def(
          "as_dict",
          [](const model::Setup& s) {
            py::dict d;
            const py::tuple values = setup_tuple(s);
            // Python dicts keep insertion order, so walking the table is what gives the documented
            // order of keys.
            for (std::size_t i = 0; i < setup_fields.size(); ++i) d[setup_fields[i].name] = values[i];
            return d;
          },
          "The values by name, in the order of ``Setup.fields``.")
      .def("__eq__",
           [](const model::Setup& a, const py::object& other) -> py::object {
             // Returning NotImplemented, not raising, lets Python ask the other operand and then
             // fall back to identity, so Setup() == 5 is False. It is a shared object that is not
             // ours to give away, hence borrow.
             if (!py::isinstance<model::Setup>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(setup_tuple(a).equal(setup_tuple(other.cast<const model::Setup&>())));
           })
      .def("__hash__", [](const model::Setup& s) { return py::hash(setup_tuple(s)); })
      .def("__repr__",
           [](const model::Setup& s) {
             // Reads as a constructor call that rebuilds the value. It is spelled out field by
             // field, not driven by the table, so a new field must be added here too.
             return "Setup(photon_energy_eV=" + number_repr(s.photon_energy_eV) +
                    ", polarization=" + std::to_string(s.polarization) + ", radius_m=" + number_repr(s.radius_m) +
                    ", asymmetry_deg=" + number_repr(s.asymmetry_deg) +
                    ", thickness_mm=" + number_repr(s.thickness_mm) +
                    ", poisson_ratio=" + number_repr(s.poisson_ratio) + ")";
           })
      .def(py::pickle([](const model::Setup& s) { return setup_tuple(s); },
                      [](const py::tuple& t) {
                        // Checked before t[0] to t[5] are read; the values themselves are then
                        // checked by setup_of() like constructor arguments.
                        if (t.size() != setup_fields.size()) throw std::runtime_error("not a pickled Setup");
                        return setup_of({t[0], t[1], t[2], t[3], t[4], t[5]});
                      }));
  py::list names;
  for (const Field& f : setup_fields) names.append(f.name);
  // A tuple, so that the class-wide list of names cannot be altered in place.
  cls.attr("fields") = py::tuple(names);
  // Pickle stores a class by module and name and imports it from there, so bendoscope.model has to
  // offer Setup under this name.
  cls.attr("__module__") = "bendoscope.model";
}

// What a Takagi–Taupin curve was solved with, as a curve hands it back.
void bind_takagi_taupin_options(py::module_& m) {
  py::class_<model::TakagiTaupinOptions>(m, "TakagiTaupinOptions",
                                         "How a Takagi–Taupin curve is solved: the plate's anticlastic bending "
                                         "(\"free\" or \"suppressed\"), the tolerance of a point, the threads.")
      .def(py::init([](const std::string& anticlastic, double tolerance, unsigned threads) {
             const model::SolveOptions solve{.tolerance = tolerance, .threads = threads};
             // Tolerance and threads are checked before the anticlastic name is looked up, so they
             // are reported first when both are wrong. The error is a plain ValueError, not the
             // SetupError of the Setup fields.
             if (const std::string why = model::options_error(solve); !why.empty()) throw py::value_error(why);
             // No plate can be given from Python: the empty optional makes the plate property None
             // for options built here.
             return model::takagi_taupin_options(solve, holding_of(anticlastic), std::nullopt);
           }),
           py::arg("anticlastic") = std::string(model::anticlastic_name(model::defaults::holding)),
           py::arg("tolerance") = model::defaults::tolerance, py::arg("threads") = model::defaults::threads)
      .def_property_readonly("anticlastic",
                             [](const model::TakagiTaupinOptions& o) {
                               return std::string(model::anticlastic_name(o.holding));
                             })
      .def_property_readonly(
          "plate",
          [](const model::TakagiTaupinOptions& o) { return o.plate ? py::cast(*o.plate) : py::object(py::none()); },
          "The plate it was solved for, or None: the isotropic plate of the setup")
      .def_readonly("tolerance", &model::TakagiTaupinOptions::tolerance)
      .def_readonly("threads", &model::TakagiTaupinOptions::threads, "0: every core")
      .def("__repr__", [](const model::TakagiTaupinOptions& o) {
        // Shows the three constructor arguments only; a plate is left out because the constructor
        // could not take it back. Holding::held is printed as 'suppressed', the word the
        // constructor's argument uses.
        return "TakagiTaupinOptions(anticlastic='" + std::string(model::anticlastic_name(o.holding)) +
               "', tolerance=" + number_repr(o.tolerance) + ", threads=" + std::to_string(o.threads) + ")";
      });
  m.attr("TakagiTaupinOptions").attr("__module__") = "bendoscope.model";
}

// The library's checks of a count and a tolerance, and the names of its choices, for front
// ends that check or list them first (argparse's choices, help texts).
void bind_checks_and_names(py::module_& m) {
  // Both functions return a text instead of raising, so a front end can put the reason into its
  // own message.
  m.def("points_error", &model::points_error, "Empty for a count of points a curve may have; otherwise why not.");
  m.def("tolerance_error", &takagi_taupin::tolerance_error,
        "Empty for a Takagi-Taupin tolerance that can be used; otherwise why not.");
  py::list theories, anticlastic;
  // The names come from the tables in choice_names.cpp, in their order, so a choice added there
  // appears in Python without a change here.
  for (const std::string_view name : model::theory_names()) theories.append(std::string(name));
  for (const std::string_view name : model::anticlastic_names()) anticlastic.append(std::string(name));
  m.attr("theory_names") = py::tuple(theories);
  m.attr("anticlastic_names") = py::tuple(anticlastic);
}

}  // namespace

void bind_setup(py::module_& m) {
  bind_setup_class(m);
  bind_takagi_taupin_options(m);
  bind_checks_and_names(m);
}

}  // namespace bendoscope_python
