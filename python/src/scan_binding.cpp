// bendoscope._core.scan: the model library's batch entry seen from Python.
// Setups go in as one array, one row per setup; the rows come back as columns
// (numpy arrays and lists of texts), so a table of many thousand settings is
// built without a Python object per value. The GIL is released while the
// library computes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"

namespace py = pybind11;

namespace {

using Table = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The columns of a setup row, in the order of model::Setup.
constexpr int setup_columns = 6;

std::vector<model::Setup> setups_of(const Table& table) {
  if (table.ndim() != 2 || table.shape(1) != setup_columns)
    throw py::value_error("setups must be an array of shape (n, 6): photon_energy_eV, polarization, radius_m, "
                          "asymmetry_deg, thickness_mm, poisson_ratio");
  auto t = table.unchecked<2>();
  std::vector<model::Setup> setups(static_cast<std::size_t>(table.shape(0)));
  for (py::ssize_t i = 0; i < table.shape(0); ++i) {
    const double polarization = t(i, 1);
    // Only whole codes reach the model; it answers a wrong one with the program's message.
    if (!(std::trunc(polarization) == polarization) || std::fabs(polarization) > 2147483647.0)
      throw py::value_error("polarization codes must be whole numbers");
    setups[static_cast<std::size_t>(i)] = {t(i, 0), static_cast<std::int32_t>(polarization), t(i, 2), t(i, 3), t(i, 4),
                                           t(i, 5)};
  }
  return setups;
}

template <class T>
py::array_t<T> column(const std::vector<model::ScanRow>& rows, T (*value)(const model::ScanRow&)) {
  py::array_t<T> out(static_cast<py::ssize_t>(rows.size()));
  T* p = out.mutable_data();
  for (const model::ScanRow& row : rows) *p++ = value(row);
  return out;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : "; ") + t;
  return out;
}

py::dict scan(const model::Crystal& crystal, const Table& setup_table, int points, unsigned threads) {
  if (points < 2) throw py::value_error("points must be at least 2");
  const std::vector<model::Setup> setups = setups_of(setup_table);
  std::vector<model::ScanRow> rows;
  {
    py::gil_scoped_release unlocked;
    rows = model::scan(crystal, setups, {.points = points, .threads = threads});
  }
  using Row = model::ScanRow;
  py::dict d;
  d["ok"] = column<bool>(rows, [](const Row& r) { return r.ok; });
  d["B"] = column<double>(rows, [](const Row& r) { return r.ok ? r.derived.geometry.B : nan; });
  d["BETA"] = column<double>(rows, [](const Row& r) { return r.ok ? r.derived.penning_polder.BETA : nan; });
  d["FRACT"] = column<double>(rows, [](const Row& r) { return r.ok ? r.derived.penning_polder.FRACT : nan; });
  d["RMIN"] = column<double>(rows, [](const Row& r) { return r.ok ? r.derived.penning_polder.RMIN : nan; });
  d["radius_warning"] = column<bool>(rows, [](const Row& r) { return r.ok && r.summary.radius_below_rmin; });
  d["peak"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.peak : nan; });
  d["peak_theta_urad"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.peak_theta_urad : nan; });
  d["fwhm_urad"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.fwhm_urad : nan; });
  d["integrated_urad"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.integrated_urad : nan; });
  d["centroid_urad"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.centroid_urad : nan; });
  d["bandwidth_eV"] = column<double>(rows, [](const Row& r) { return r.ok ? r.summary.bandwidth_eV : nan; });
  d["not_closed"] = column<bool>(rows, [](const Row& r) { return r.ok && r.summary.not_closed; });
  d["nan_count"] = column<std::int64_t>(
      rows, [](const Row& r) { return r.ok ? static_cast<std::int64_t>(r.summary.nan_count) : std::int64_t{0}; });
  py::list warnings, errors;
  for (const Row& r : rows) {
    warnings.append(r.ok ? joined(r.summary.warnings) : std::string());
    errors.append(r.ok ? std::string() : r.error.message);
  }
  d["warnings"] = warnings;
  d["error"] = errors;
  return d;
}

}  // namespace

void bind_scan(py::module_& m) {
  m.def("scan", &scan, py::arg("crystal"), py::arg("setups"), py::arg("points") = model::default_points,
        py::arg("threads") = 0U,
        "For each setup row: B, BETA, FRACT, RMIN and the summary of the total over the automatic range, "
        "as columns; a setup that fails has its message in 'error' and NaN figures. threads 0: all cores.");
}
