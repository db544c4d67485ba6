// What the package writes and reads in the program's own forms, done by the
// program's code: the Y grid of an input file with its defaults, and the
// 1PE13.6 field of the curve file's rows.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings.h"
#include "records/e_field.h"
#include "run/curve.h"
#include "run/run_state.h"

namespace py = pybind11;

namespace {

constexpr int field_width = 13;

// One value as the program's 1PE13.6 field, right-justified in 13 characters.
std::string e13_6(double value) {
  std::string field(field_width, ' ');
  records::detail::write_e_field(value, field_width, 6, 1, field.data());  // 13 characters hold every double
  return field;
}

std::vector<double> y_grid(double y_min, double y_max, double y_step) {
  const std::int32_t ntot = run::point_count(y_min, y_max, y_step);
  std::vector<double> y;
  if (ntot < 0) return y;  // no point, or a count that is not a 32-bit integer
  y.reserve(static_cast<std::size_t>(ntot) + 1);
  for (std::int64_t i = 1; i <= std::int64_t{ntot} + 1; ++i) y.push_back(run::grid_y(i, y_min, y_step));
  return y;
}

}  // namespace

void bendoscope_python::bind_program_file(py::module_& m) {
  m.def(
      "input_file_defaults",
      [] {
        const run::Parameters p;
        py::dict d;
        d["geometry"] = p.geometry;
        d["y_min"] = p.y_min;
        d["y_max"] = p.y_max;
        d["y_step"] = p.y_step;
        return d;
      },
      "The program's values of the input file's Y grid and geometry flag before a record replaces them "
      "(the setup's are default_setup()).");
  m.def("y_grid", &y_grid, py::arg("y_min"), py::arg("y_max"), py::arg("y_step"),
        "The program's Y values of an input file's grid: NTOT + 1 points, NTOT = trunc((y_max - y_min) / "
        "y_step + 1) and each Y = (i - 1)·y_step + y_min on the extended value, rounded once. No point when "
        "NTOT is negative, not finite or not a 32-bit integer; the program's cap of points is not applied.");
  m.def("e13_6", &e13_6, py::arg("value"), "One value as the 1PE13.6 field of the program's rows.");
  m.def(
      "format_rows",
      [](const py::handle& values) {
        const Array table = Array::ensure(values);
        if (!table) throw py::error_already_set();
        if (table.ndim() != 2) throw py::value_error("the rows must be a two-dimensional array");
        const auto rows = static_cast<std::size_t>(table.shape(0));
        const auto columns = static_cast<std::size_t>(table.shape(1));
        const double* data = table.data();
        std::vector<std::string> lines(rows);
        for (std::size_t r = 0; r < rows; ++r) {
          // A blank, then the fields one blank apart, no blank at the end.
          std::string& line = lines[r];
          line.reserve(columns * (field_width + 1));
          for (std::size_t c = 0; c < columns; ++c) line += ' ' + e13_6(data[r * columns + c]);
        }
        return lines;
      },
      py::arg("rows"),
      "Each row of a 2-D array as a line of the curve file: a blank, then 1PE13.6 fields one "
      "blank apart.");
}
