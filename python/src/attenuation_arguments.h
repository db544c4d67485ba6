#pragma once
// The attenuation choice of the compiled calls over energies, with its
// extra-attenuation table.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "bindings.h"
#include "model/attenuation.h"
#include "model/choice_names.h"

namespace bendoscope_python {

namespace py = pybind11;

// "photo" needs no table; "total" needs one.
inline model::AttenuationOptions attenuation_of(const std::string& name, const py::handle& energy_eV,
                                                const py::handle& mu_per_m) {
  const std::optional<model::Attenuation> choice = model::attenuation_named(name);
  if (!choice) throw py::value_error(model::unknown_attenuation(name));
  if (*choice == model::Attenuation::photo) return {};
  if (energy_eV.is_none() || mu_per_m.is_none())
    throw py::value_error("attenuation total needs the extra attenuation table (extra_energy_eV, extra_mu_per_m)");
  model::AttenuationOptions o{model::Attenuation::total,
                              {vector_of(energy_eV, "extra_energy_eV"), vector_of(mu_per_m, "extra_mu_per_m")}};
  if (const std::string why = model::table_error(o.extra); !why.empty()) throw py::value_error(why);
  return o;
}

}  // namespace bendoscope_python
