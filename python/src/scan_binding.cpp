// bendoscope._core.scan: the model library's batch entry seen from Python.
// Setups go in as one array, one row per setup; the rows come back as columns
// (numpy arrays and lists of texts), one block per theory, so a table of many
// thousand settings is built without a Python object per value. The library
// computes without the GIL, and Ctrl-C stops it: the rows finished by then
// come back, marked, with the others.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "attenuation_arguments.h"
#include "bindings.h"
#include "interruptible.h"
#include "option_names.h"
#include "requests/requests.h"

namespace py = pybind11;

namespace {

using Table = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The columns of a setup row, in the order of model::Setup.
constexpr int setup_columns = 6;

std::vector<model::Setup> setups_of(const Table& table) {
  if (table.ndim() != 2 || table.shape(1) != setup_columns)
    throw py::value_error(
        "setups must be an array of shape (n, 6): photon_energy_eV, polarization, radius_m, "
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

template <class T, class F>
py::array_t<T> column(const std::vector<model::ScanRow>& rows, F value) {
  py::array_t<T> out(static_cast<py::ssize_t>(rows.size()));
  T* p = out.mutable_data();
  for (const model::ScanRow& row : rows) *p++ = value(row);
  return out;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The columns of one theory: where its curve was computed (`ok`), the derived
// quantities and its summary, and no error; elsewhere NaN figures and the message.
// Penning–Polder rows also carry the theory's flags: their ids in `flags`, their
// reasons after the summary's own warnings.
py::dict theory_columns(const std::vector<model::ScanRow>& rows, bool (*ok)(const model::ScanRow&),
                        model::Summary model::ScanRow::*summary, bool penning_polder) {
  using Row = model::ScanRow;
  auto figure = [&](auto value) {
    return column<double>(rows, [&](const Row& r) { return ok(r) ? static_cast<double>(value(r)) : nan; });
  };
  auto flag = [&](bool model::Summary::*field) {
    return column<bool>(rows, [&](const Row& r) { return ok(r) && (r.*summary).*field; });
  };
  auto of_summary = [&](double model::Summary::*field) {
    return figure([&](const Row& r) { return (r.*summary).*field; });
  };
  py::dict d;
  d["ok"] = column<bool>(rows, ok);
  d["B"] = figure([](const Row& r) { return r.derived.geometry.B; });
  d["BETA"] = figure([](const Row& r) { return r.derived.penning_polder.BETA; });
  d["FRACT"] = figure([](const Row& r) { return r.derived.penning_polder.FRACT; });
  d["RMIN"] = figure([](const Row& r) { return r.derived.penning_polder.RMIN; });
  d["radius_warning"] = flag(&model::Summary::radius_below_rmin);
  d["peak"] = of_summary(&model::Summary::peak);
  d["peak_theta_urad"] = of_summary(&model::Summary::peak_theta_urad);
  d["fwhm_urad"] = of_summary(&model::Summary::fwhm_urad);
  d["integrated_urad"] = of_summary(&model::Summary::integrated_urad);
  d["centroid_urad"] = of_summary(&model::Summary::centroid_urad);
  d["bandwidth_eV"] = of_summary(&model::Summary::bandwidth_eV);
  d["fwhm_eV"] = of_summary(&model::Summary::fwhm_eV);
  d["integrated_eV"] = of_summary(&model::Summary::integrated_eV);
  d["relative_bandwidth"] = of_summary(&model::Summary::relative_bandwidth);
  d["not_closed"] = flag(&model::Summary::not_closed);
  d["nan_count"] = column<std::int64_t>(rows, [&](const Row& r) {
    return ok(r) ? static_cast<std::int64_t>((r.*summary).nan_count) : std::int64_t{0};
  });
  // The texts, joined in one buffer; those that repeat over a grid (no text, the flag ids, the
  // errors) made once: a table of 10^5 rows comes back, and answers Ctrl-C, in tens of ms.
  const std::size_t n = rows.size();
  py::list warnings(n), errors(n), flags(n);
  std::unordered_map<std::string, py::object> made;
  const auto shared = [&](const std::string& text) -> py::object {
    auto [at, fresh] = made.try_emplace(text);
    if (fresh) at->second = py::str(text);
    return at->second;
  };
  std::string text, ids;
  const auto add = [](std::string& to, const std::string& t) { to += (to.empty() ? "" : "; ") + t; };
  for (std::size_t i = 0; i < n; ++i) {
    const Row& r = rows[i];
    text.clear();
    ids.clear();
    if (ok(r)) {
      for (const std::string& w : (r.*summary).warnings) add(text, w);
      if (penning_polder)
        for (const model::Flag& f : r.penning_polder_flags) {
          add(ids, f.id);
          add(text, f.reason);
        }
    }
    warnings[i] = text.empty() ? shared(text) : py::object(py::str(text));
    flags[i] = shared(ids);
    // A row that worked has no error at all (None, missing to pandas), not an empty text.
    errors[i] = ok(r) ? py::object(py::none()) : shared(r.error.message);
  }
  d["warnings"] = warnings;
  d["flags"] = flags;
  d["error"] = errors;
  py::list geometry(n);
  for (std::size_t i = 0; i < n; ++i)
    geometry[i] = rows[i].geometry ? shared(std::string(takagi_taupin::geometry_name(*rows[i].geometry)))
                                   : py::object(py::none());
  d["geometry"] = geometry;
  return d;
}

// The plate of each row, when the plate's own axes vary: the options' plate with its bending
// axis turned about the reflection by the row's angle, and the row's sagittal radius.
std::vector<model::Plate> row_plates(const model::Plate& plate, const py::object& rotation_deg,
                                     const py::object& sagittal_radius_m, std::size_t rows) {
  if (rotation_deg.is_none() && sagittal_radius_m.is_none()) return {};
  auto values = [&](const py::object& given, const char* what) {
    std::vector<double> v = given.is_none() ? std::vector<double>{} : bendoscope_python::vector_of(given, what);
    if (!given.is_none() && v.size() != rows) throw py::value_error(std::string(what) + ": one value per setup row");
    return v;
  };
  const std::vector<double> rotations = values(rotation_deg, "bending_axis_rotation_deg");
  const std::vector<double> radii = values(sagittal_radius_m, "sagittal_radius_m");
  std::vector<model::Plate> plates(rows, plate);
  for (std::size_t i = 0; i < rows; ++i) {
    if (!rotations.empty()) {
      const model::Result<std::array<double, 3>> axis = model::rotated_bending_axis(plate, rotations[i]);
      if (!axis) bendoscope_python::raise_error(axis.error());
      plates[i].bending_axis = *axis;
    }
    if (!radii.empty()) plates[i].sagittal_radius_m = radii[i];
  }
  return plates;
}

py::dict scan(const model::Crystal& crystal, const Table& setup_table, long long points, unsigned threads,
              const std::string& theory_name, const py::object& anticlastic, double tolerance, const py::object& plate,
              const py::object& rotation_deg, const py::object& sagittal_radius_m, const std::string& attenuation_name,
              const py::handle& extra_energy_eV, const py::handle& extra_mu_per_m) {
  const model::AttenuationOptions attenuation =
      bendoscope_python::attenuation_of(attenuation_name, extra_energy_eV, extra_mu_per_m);
  const model::Theory theory = theory_of(theory_name);
  model::ScanOptions options{
      .solve = {
          .theory = theory, .attenuation = attenuation, .points = points, .tolerance = tolerance, .threads = threads}};
  options.solve.pool = bendoscope_python::module_pool(threads);
  if (!anticlastic.is_none()) options.holding = holding_of(anticlastic.cast<std::string>());
  if (!plate.is_none()) options.plate = plate.cast<const model::Plate&>();
  const std::vector<model::Setup> setups = setups_of(setup_table);
  const std::vector<model::Plate> plates = row_plates(options.plate.value_or(model::Plate{.holding = options.holding}),
                                                      rotation_deg, sagittal_radius_m, setups.size());
  auto run = bendoscope_python::run_interruptible([&](const std::atomic<bool>& cancel) {
    model::ScanOptions asked = options;
    asked.solve.cancel = &cancel;
    return model::scan(crystal, setups, plates, asked);
  });
  if (run.interrupted) {
    // Only Ctrl-C hands back the finished rows; any other exception a signal handler raised goes on.
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
    PyErr_Clear();
  }
  std::vector<model::ScanRow> rows = std::move(run.value);
  py::dict d;
  d["interrupted"] = run.interrupted;
  const auto finished = [](const model::ScanRow& r) {
    return !(!r.ok && r.error.kind == model::Error::Kind::cancelled);
  };
  d["finished"] = column<bool>(rows, finished);
  // Stopped: the columns hold the finished rows alone, so that the answer to Ctrl-C does not
  // wait for columns of rows that were never computed.
  if (run.interrupted) std::erase_if(rows, [&](const model::ScanRow& r) { return !finished(r); });
  // A Takagi–Taupin refusal leaves the Penning–Polder figures of the setup standing.
  if (theory != model::Theory::takagi_taupin)
    d["penning-polder"] = theory_columns(
        rows, [](const model::ScanRow& r) { return r.derived_ok; }, &model::ScanRow::summary, true);
  if (theory != model::Theory::penning_polder)
    d["takagi-taupin"] = theory_columns(
        rows, [](const model::ScanRow& r) { return r.ok; }, &model::ScanRow::takagi_taupin_summary, false);
  return d;
}

}  // namespace

void bind_scan(py::module_& m) {
  m.def(
      "scan", &scan, py::arg("crystal"), py::arg("setups"), py::kw_only(), py::arg("points"), py::arg("threads"),
      py::arg("theory"), py::arg("anticlastic") = py::none(), py::arg("tolerance"), py::arg("plate") = py::none(),
      py::arg("bending_axis_rotation_deg") = py::none(), py::arg("sagittal_radius_m") = py::none(),
      py::arg("attenuation"), py::arg("extra_energy_eV") = py::none(), py::arg("extra_mu_per_m") = py::none(),
      "For each theory asked (penning-polder, takagi-taupin; both for the two), a dict of columns, one "
      "value per setup row: ok, B, BETA, FRACT, RMIN, radius_warning, the summary of the total over that "
      "theory's automatic range (its widths in energy too, mapped by dE/E = dtheta / tan(theta_B)), warnings, "
      "error and geometry (Laue or Bragg; None where the setup is neither); a setup that fails has its message in 'error' and NaN "
      "figures. threads 0: all cores, shared out over the setups. Ctrl-C stops the scan: 'interrupted' is "
      "then True, 'finished' (one flag per setup row) tells the rows computed to the end, and the columns "
      "hold those rows alone. plate: the "
      "Takagi-Taupin plate, in place of anticlastic; bending_axis_rotation_deg and sagittal_radius_m, one value "
      "per setup row: that row's plate, its bending axis turned about the reflection and its sagittal radius. "
      "attenuation photo (the program's) or total, with the extra table (extra_energy_eV, extra_mu_per_m), for "
      "every row.");
}
