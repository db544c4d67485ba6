#pragma once
// What the compiled calls over energies share: arrays in and out, and the
// attenuation choice with its extra-attenuation table.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/attenuation.h"

namespace bendoscope_python {

namespace py = pybind11;
using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

inline std::vector<double> vector_of(const py::handle& values, const char* what) {
  Array a = Array::ensure(values);
  if (!a) throw py::error_already_set();
  if (a.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return {a.data(), a.data() + a.size()};
}

inline Array array_of(const std::vector<double>& v) {
  Array a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// "photo" needs no table; "total" needs one.
inline model::AttenuationOptions attenuation_of(const std::string& name, const py::handle& energy_eV,
                                         const py::handle& mu_per_m) {
  if (name == "photo") return {};
  if (name != "total") throw py::value_error("attenuation " + name + ": use photo or total");
  if (energy_eV.is_none() || mu_per_m.is_none())
    throw py::value_error("attenuation total needs the extra attenuation table (extra_energy_eV, extra_mu_per_m)");
  model::AttenuationOptions o{model::Attenuation::total,
                              {vector_of(energy_eV, "extra_energy_eV"), vector_of(mu_per_m, "extra_mu_per_m")}};
  if (const std::string why = model::table_error(o.extra); !why.empty()) throw py::value_error(why);
  return o;
}

}  // namespace bendoscope_python
