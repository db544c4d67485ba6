// bendoscope._core.read_input_file and parse_input_text: the program's own
// reader of the twelve records of bendoscope.inp, for Python. Its failures are
// raised as the package's InputFileError, with the program's message, the
// file and the record number.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "run/input_file.h"

namespace py = pybind11;

namespace {

// The exception class is looked up when an error is raised, so loading this module does not import
// bendoscope.errors. If that import fails, its own error reaches the caller instead.
// PyErr_SetObject takes its own references, so the temporaries may die before the throw.
[[noreturn]] void raise_input_error(const run::InputFileFault& fault, const py::object& path) {
  py::object cls = py::module_::import("bendoscope.errors").attr("InputFileError");
  PyErr_SetObject(cls.ptr(), cls(py::str(fault.message), path, fault.line).ptr());
  throw py::error_already_set();
}

// A blank-padded field, its trailing blanks removed, as the file system's text.
py::str field_text(const auto& field) {
  std::string text(field.data(), field.size());
  // For "Si  " the last non-blank is at 1, so erasing starts at 2 and leaves "Si". For a field of
  // blanks only, find_last_not_of returns npos, npos + 1 wraps to 0, and the text becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  // On POSIX systems, bytes that do not decode become lone surrogates and not an error, so a
  // crystal file name in another encoding survives and os.fsencode turns it back into the same
  // bytes.
  PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (decoded == nullptr) throw py::error_already_set();
  // The decoder returned a new reference. Stealing it hands over ownership without a second count,
  // which would leak the string.
  return py::reinterpret_steal<py::str>(decoded);
}

// The values after the program's zero replacements, under the Setup's names.
py::dict as_dict(run::Parameters p) {
  // `p` is taken by value, so the replacements change only this copy. They must come before the
  // fields are read, or the dict would show the zeros as written in the file.
  run::replace_zero_values(p);
  py::dict d;
  d["crystal_file"] = field_text(p.crystal_file);
  d["title"] = field_text(p.title);
  d["photon_energy_eV"] = p.setup.photon_energy_eV;
  d["geometry"] = p.geometry;
  d["y_min"] = p.y_min;
  d["y_max"] = p.y_max;
  d["y_step"] = p.y_step;
  d["polarization"] = p.setup.polarization;
  d["radius_m"] = p.setup.radius_m;
  d["asymmetry_deg"] = p.setup.asymmetry_deg;
  d["thickness_mm"] = p.setup.thickness_mm;
  d["poisson_ratio"] = p.setup.poisson_ratio;
  return d;
}

// Both readers end here. The fault is tested first, so parameters left half filled by a failed
// read are not turned into a dict.
py::dict parsed(const std::optional<run::InputFileFault>& fault, const run::Parameters& p, const py::object& path) {
  if (fault) raise_input_error(*fault, path);
  return as_dict(p);
}

}  // namespace

void bind_input_file(py::module_& m) {
  m.def(
      "read_input_file",
      [](const py::object& path) {
        // os.fspath accepts str, bytes and path objects and raises TypeError for anything else.
        // os.fsencode then gives the bytes that the file system uses for the name.
        const py::object name = py::module_::import("os").attr("fspath")(path);
        const std::string bytes = py::module_::import("os").attr("fsencode")(name).cast<std::string>();
        run::Parameters p;
        const std::optional<run::InputFileFault> fault = run::read_input_path(bytes, p);
        return parsed(fault, p, py::str(name));
      },
      py::arg("path"),
      "The twelve records of an input file, read by the program's own reader: a dict of crystal_file, "
      "title, photon_energy_eV, geometry, y_min, y_max, y_step, polarization, radius_m, asymmetry_deg, "
      "thickness_mm and poisson_ratio, after the zero replacements. InputFileError names the file and the "
      "record (line) of the first failure; only a regular file is read.");
  m.def(
      "parse_input_text",
      [](const py::object& data, const py::object& path) {
        std::string text;
        if (py::isinstance<py::str>(data)) {
          // With surrogateescape, lone surrogates that stand for undecodable bytes turn back into
          // those bytes, so text that Python read in that way parses like the file itself.
          text = data.attr("encode")("utf-8", "surrogateescape").cast<std::string>();
        } else {
          // Anything that is neither str nor bytes, a bytearray included, raises TypeError here.
          text = py::bytes(data).cast<std::string>();
        }
        run::Parameters p;
        const std::optional<run::InputFileFault> fault = run::read_input_text(text, p);
        return parsed(fault, p, py::str(path));
      },
      py::arg("data"), py::arg("path") = "bendoscope.inp",
      "The same from the content of an input file (bytes or str); `path` only names it in errors.");
}
