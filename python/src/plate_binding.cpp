// bendoscope._core's Plate: the Takagi–Taupin plate as the crystal it is (its
// elastic constants, orientation and holding), and the anticlastic ratio it
// implies for a Penning–Polder setup.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "bindings.h"
#include "model/choice_names.h"
#include "model/elastic_table.h"
#include "model/model.h"
#include "model/plate.h"

namespace py = pybind11;

namespace bendoscope_python {
namespace {

// Reads the plate's own holding names. The function of the same name in option_names.h reads the
// older anticlastic names instead, so the two are not interchangeable.
model::Holding holding_of(const std::string& name) {
  if (const auto holding = model::holding_named(name)) return *holding;
  throw py::value_error(model::unknown_holding(name));
}

// Shared by the refusals in direction_of, so that a wrong type, a wrong length and a wrong
// component read alike.
const char* const direction_text = "bending_axis must be three numbers, such as (1, -1, 0)";

// Whole numbers or reals (a turned axis); bools are not numbers here.
std::array<double, 3> direction_of(const py::handle& value) {
  // The sequence test comes first because len raises its own error on an object without a length.
  // Text is a sequence too, so without its own test a string such as "110" would pass as three
  // items.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || py::len(value) != 3)
    throw py::value_error(direction_text);
  const py::sequence s = py::reinterpret_borrow<py::sequence>(value);
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const py::handle item = s[i];
    // Python's bool is a kind of int, so it has to be turned away before the int test or True
    // would count as 1. The __float__ test lets in other number types, such as NumPy scalars,
    // while a text item has no such method and is refused.
    if (py::isinstance<py::bool_>(item) ||
        !(py::isinstance<py::int_>(item) || py::isinstance<py::float_>(item) || py::hasattr(item, "__float__")))
      throw py::value_error(direction_text);
    PyObject* f = PyNumber_Float(item.ptr());  // an int too large for a double fails here
    // The failed conversion leaves a Python error pending. It is cleared so that the ValueError
    // thrown next, which quotes the value given, is the one reported.
    if (f == nullptr) {
      PyErr_Clear();
      throw py::value_error(std::string(direction_text) + ", not " + py::repr(value).cast<std::string>());
    }
    out[i] = PyFloat_AS_DOUBLE(f);
    // PyNumber_Float returns a new reference, which is released here once the number has been read
    // out.
    Py_DECREF(f);
  }
  return out;
}

// Stricter than direction_of, since a reflection has whole indices: (1.0, 1, 1) is refused
// although its first item is a whole number. The argument's name comes in as what, for the
// message.
std::array<int, 3> indices_of(const py::handle& value, const char* what) {
  // Throws on each call, so the code after a refusal can rely on the condition that was tested.
  const auto refuse = [&] {
    throw py::value_error(std::string(what) + " " + py::repr(value).cast<std::string>() +
                          ": must be three whole numbers, such as (1, 1, 1)");
  };
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || py::len(value) != 3) refuse();
  const py::sequence s = py::reinterpret_borrow<py::sequence>(value);
  std::array<int, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const py::handle item = s[i];
    // A bool would pass the int test, so it is refused by name first.
    if (py::isinstance<py::bool_>(item) || !py::isinstance<py::int_>(item)) refuse();
    int overflow = 0;
    // A number beyond long long is reported through the overflow flag and not as a Python error,
    // so there is nothing to clear before refusing it.
    const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
    // The range is tested before narrowing: 3000000000 fits a long long but not a 32-bit int, and
    // the cast would change its value.
    if (overflow != 0 || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) refuse();
    out[i] = static_cast<int>(v);
  }
  return out;
}

// None, a table name, {"C11":, "C12":, "C44":}, or a 6×6 compliance in cube axes.
decltype(model::Plate::material) material_of(const py::handle& value) {
  if (value.is_none()) return std::monostate{};
  // The name is kept as typed and not looked up here, so an unknown crystal passes this point and
  // is reported by a later step such as the check method.
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::dict>(value)) {
    const py::dict d = py::reinterpret_borrow<py::dict>(value);
    for (const char* key : {"C11", "C12", "C44"})
      if (!d.contains(key)) throw py::value_error("material constants need C11, C12 and C44");
    // The loop has found the three keys, so a size of 3 means there are no others. With C11, C12,
    // C44 and C13 the loop passes and this line refuses.
    if (d.size() != 3) throw py::value_error("material constants are C11, C12 and C44 alone");
    return model::CubicConstants{real_of(d["C11"], "material C11", "poisson"),
                                 real_of(d["C12"], "material C12", "poisson"),
                                 real_of(d["C44"], "material C44", "poisson")};
  }
  std::vector<std::vector<double>> rows;
  // Whatever is left must convert to rows of numbers. pybind11's cast error would not tell the
  // user what is accepted, so it is replaced by a message that lists the forms.
  try {
    rows = value.cast<std::vector<std::vector<double>>>();
  } catch (const py::cast_error&) {
    throw py::value_error("material " + py::repr(value).cast<std::string>() +
                          ": must be None, a crystal of the elastic-constant table (such as 'Si'), "
                          "{'C11': ..., 'C12': ..., 'C44': ...} or a 6x6 compliance in cube axes");
  }
  model::CubeCompliance s{};
  // The cast accepts any number of rows of any length, even an empty list. Both sizes are tested
  // before the copy because it indexes a fixed 6 by 6 block.
  if (rows.size() != 6) throw py::value_error("a compliance is 6 rows of 6 numbers, in cube axes");
  for (std::size_t i = 0; i < 6; ++i) {
    if (rows[i].size() != 6) throw py::value_error("a compliance is 6 rows of 6 numbers, in cube axes");
    for (std::size_t j = 0; j < 6; ++j) s[i][j] = rows[i][j];
  }
  return s;
}

// The reverse of material_of: each kind of material comes back in a form that function accepts,
// which pickling depends on.
py::object material_value(const model::Plate& p) {
  if (std::holds_alternative<std::string>(p.material)) return py::str(std::get<std::string>(p.material));
  if (const auto* c = std::get_if<model::CubicConstants>(&p.material)) {
    py::dict d;
    d["C11"] = c->C11;
    d["C12"] = c->C12;
    d["C44"] = c->C44;
    return d;
  }
  if (const auto* s = std::get_if<model::CubeCompliance>(&p.material)) return py::cast(*s);
  return py::none();
}

// Both the Python constructor and unpickling come through here. It checks the form of the
// arguments and that they are complete; whether the plate suits a given crystal is left to the
// check method.
model::Plate make_plate(const py::object& material, const py::object& reflection, const py::object& bending_axis,
                        const std::string& holding, const py::object& sagittal_radius,
                        const py::object& lattice_constant) {
  const double sagittal_radius_m = real_of(sagittal_radius, "sagittal_radius_m", "sagittal");
  const double lattice_constant_m = real_of(lattice_constant, "lattice_constant_m", "lattice", "m");
  model::Plate p;
  p.material = material_of(material);
  // None leaves the reflection a new Plate starts with, and the same holds for the bending axis
  // below.
  if (!reflection.is_none()) p.reflection = indices_of(reflection, "reflection");
  if (!bending_axis.is_none()) p.bending_axis = direction_of(bending_axis);
  // A named or given crystal has directions, so it needs both vectors. The isotropic plate (None)
  // may leave out either or both.
  if (!std::holds_alternative<std::monostate>(p.material) && (reflection.is_none() || bending_axis.is_none()))
    throw py::value_error("a crystal plate needs its reflection (h, k, l) and bending_axis (u, v, w)");
  p.holding = holding_of(holding);
  // A plate without sagittal bending is written as 0, so an infinite radius is refused along with
  // NaN.
  if (!std::isfinite(sagittal_radius_m))
    throw py::value_error("sagittal_radius_m must be a finite radius in m (0: none)");
  p.sagittal_radius_m = sagittal_radius_m;
  p.lattice_constant_m = lattice_constant_m;
  return p;
}

std::string holding_name(const model::Plate& p) { return std::string(model::holding_name(p.holding)); }

// A whole component as an int (the axis as typed), another as a float.
py::tuple direction_value(const std::array<double, 3>& v) {
  py::tuple t(3);
  // Below 1e15 a whole double converts to long long exactly. The limit also keeps infinity, which
  // equals its own truncation, away from the cast, and NaN fails the first comparison; both stay
  // floats. An axis (1, -1, 0.5) comes back as 1, -1 and 0.5.
  for (std::size_t i = 0; i < 3; ++i)
    t[i] = std::trunc(v[i]) == v[i] && std::fabs(v[i]) < 1e15 ? py::object(py::int_(static_cast<long long>(v[i])))
                                                              : py::object(py::float_(v[i]));
  return t;
}

// The constructor's keywords: what a pickle carries (a cluster scan sends the plate to its workers).
py::dict plate_keywords(const model::Plate& p) {
  py::dict d;
  d["material"] = material_value(p);
  // The two vectors are written together or not at all. They are left out for an isotropic plate
  // with both all zero, and reading back then passes None for them. A crystal plate must carry
  // both, or make_plate would refuse it on loading.
  if (!std::holds_alternative<std::monostate>(p.material) || p.reflection != std::array<int, 3>{} ||
      p.bending_axis != std::array<double, 3>{}) {
    d["reflection"] = py::make_tuple(p.reflection[0], p.reflection[1], p.reflection[2]);
    d["bending_axis"] = direction_value(p.bending_axis);
  }
  // Stored by name and not by the enum's number, so loading checks it through holding_of like a
  // typed one.
  d["holding"] = holding_name(p);
  d["sagittal_radius_m"] = p.sagittal_radius_m;
  d["lattice_constant_m"] = p.lattice_constant_m;
  return d;
}

// Rebuilds through make_plate, so a loaded state passes the same checks as typed arguments. A
// missing material, reflection or axis counts as None, while the other three keys, which
// plate_keywords writes for each plate, raise KeyError when absent.
model::Plate plate_from_keywords(const py::dict& d) {
  auto get = [&](const char* key) { return d.contains(key) ? py::object(d[key]) : py::object(py::none()); };
  return make_plate(get("material"), get("reflection"), get("bending_axis"), d["holding"].cast<std::string>(),
                    d["sagittal_radius_m"], d["lattice_constant_m"]);
}

}  // namespace

// The properties have no setters, so a Plate does not change from Python once made; rotated hands
// back a new one.
void bind_plate(py::module_& m) {
  py::class_<model::Plate>(m, "Plate",
                           "The Takagi–Taupin plate as the crystal it is: material (None: isotropic with the "
                           "setup's Poisson ratio; a name of the elastic-constant table; {'C11','C12','C44'}; or a "
                           "6x6 compliance in cube axes), reflection (h k l), bending_axis [u v w] along y, "
                           "holding ('free' or 'held'), sagittal_radius_m (0: none), lattice_constant_m (for the "
                           "user's own constants).")
      .def(py::init(&make_plate), py::kw_only(), py::arg("material") = py::none(), py::arg("reflection") = py::none(),
           py::arg("bending_axis") = py::none(),
           py::arg("holding") = std::string(model::holding_name(model::defaults::holding)),
           py::arg("sagittal_radius_m") = 0.0, py::arg("lattice_constant_m") = 0.0)
      .def_property_readonly("material", &material_value)
      .def_property_readonly("reflection",
                             [](const model::Plate& p) {
                               return py::make_tuple(p.reflection[0], p.reflection[1], p.reflection[2]);
                             })
      .def_property_readonly("bending_axis", [](const model::Plate& p) { return direction_value(p.bending_axis); })
      .def_property_readonly("holding", &holding_name)
      .def_readonly("sagittal_radius_m", &model::Plate::sagittal_radius_m)
      .def_readonly("lattice_constant_m", &model::Plate::lattice_constant_m)
      .def(
          "poisson_ratio",
          [](const model::Plate& p, const py::object& derived) {
            // bendoscope.Derived wraps the compiled one.
            const py::object core = py::hasattr(derived, "_core") ? derived.attr("_core") : derived;
            // The Derived is borrowed from core, which keeps the Python object alive during the
            // call. An object of another type fails in the cast.
            const model::Result<double> r = model::plate_poisson_ratio(p, core.cast<const model::Derived&>());
            if (!r) raise_error(r.error());
            return *r;
          },
          py::arg("derived"),
          "The free plate's anticlastic ratio -S12/S11 in the lab frame of this setup: the Poisson ratio to give "
          "a Penning-Polder setup.")
      .def(
          "rotated",
          [](const model::Plate& p, double rotation_deg) {
            const model::Result<std::array<double, 3>> axis = model::rotated_bending_axis(p, rotation_deg);
            if (!axis) raise_error(axis.error());
            // The copy carries the material, reflection, holding and radii over, and only the axis
            // is replaced, so the plate it was called on stays as it was.
            model::Plate turned = p;
            turned.bending_axis = *axis;
            return turned;
          },
          py::arg("rotation_deg"),
          "The same plate with its bending axis turned by rotation_deg about the reflection, right-handed about "
          "(h k l): a quarter turn takes [u v w] to (h k l) x [u v w]. For Si 111 about [1 -1 0], 60 deg gives "
          "[1 0 -1] and 90 deg [1 1 -2] (to their lengths).")
      .def(
          "check",
          [](const model::Plate& p, const py::object& crystal) {
            // bendoscope.Crystal wraps the compiled one.
            const py::object core = py::hasattr(crystal, "_core") ? crystal.attr("_core") : crystal;
            // Returns nothing for a plate that fits; the error, when there is one, becomes the
            // Python exception.
            if (const std::optional<model::Error> e = model::plate_error(p, core.cast<const model::Crystal&>()))
              raise_error(*e);
          },
          py::arg("crystal"),
          "Raises SetupError for a plate that no setup of this crystal file takes: an unknown crystal, an axis "
          "not perpendicular to the reflection, a reflection not the file's, constants no crystal can have.")
      .def(py::pickle([](const model::Plate& p) { return plate_keywords(p); },
                      [](const py::dict& d) { return plate_from_keywords(d); }))
      .def(
          "__eq__", [](const model::Plate& a, const model::Plate& b) { return a == b; }, py::is_operator())
      .def("__repr__", [](const model::Plate& p) {
        // Python's own repr spells each part, so a name comes out in quotes, None without them,
        // and whole axis components as ints.
        const std::string material = py::repr(material_value(p)).cast<std::string>();
        auto text = [](const py::object& o) { return py::repr(o).cast<std::string>(); };
        return "Plate(material=" + material +
               ", reflection=" + text(py::make_tuple(p.reflection[0], p.reflection[1], p.reflection[2])) +
               ", bending_axis=" + text(direction_value(p.bending_axis)) + ", holding='" + holding_name(p) +
               "', sagittal_radius_m=" + text(py::float_(p.sagittal_radius_m)) + ")";
      });
  // Pickle stores a class by its module and name, so plates are looked up as
  // bendoscope.model.Plate when loaded. That module has to offer the class under this name, or
  // unpickling fails.
  m.attr("Plate").attr("__module__") = "bendoscope.model";
  m.def(
      "elastic_constants",
      [](const std::string& crystal) -> py::object {
        const std::optional<model::ElasticConstants> row = model::elastic_constants(crystal);
        // An unknown crystal is an ordinary answer here and not an error, so callers must test for
        // None before reading a key.
        if (!row) return py::none();
        py::dict d;
        d["crystal"] = row->crystal;
        d["C11_GPa"] = row->C11_GPa;
        d["C12_GPa"] = row->C12_GPa;
        d["C44_GPa"] = row->C44_GPa;
        d["temperature"] = row->temperature;
        d["elastic_source"] = row->elastic_source;
        d["lattice_constant_m"] = row->lattice_constant_m;
        d["lattice_source"] = row->lattice_source;
        return d;
      },
      py::arg("crystal"),
      "The elastic-constant table's row of a crystal (its name without regard to case), with the sources "
      "of its values; None for a crystal the table does not have.");
}

}  // namespace bendoscope_python
