// bendoscope._core.defaults: the library's defaults (model/defaults.h) and the names of its
// choices, which the package's signatures and the tools read instead of typing them again.
#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <vector>

#include "bindings.h"
#include "model/choice_names.h"
#include "model/defaults.h"

namespace bendoscope_python {

namespace py = pybind11;

namespace {

py::tuple names(const std::vector<std::string_view>& all) {
  py::list out;
  for (const std::string_view name : all) out.append(std::string(name));
  return py::tuple(out);
}

}  // namespace

void bind_defaults(py::module_& m) {
  py::object defaults = py::module_::import("types").attr("SimpleNamespace")();
  defaults.attr("points") = model::defaults::points;
  defaults.attr("tolerance") = model::defaults::tolerance;
  defaults.attr("theory") = std::string(model::theory_name(model::defaults::theory));
  defaults.attr("attenuation") = std::string(model::attenuation_name(model::defaults::attenuation));
  defaults.attr("holding") = std::string(model::holding_name(model::defaults::holding));
  defaults.attr("threads") = model::defaults::threads;
  defaults.attr("theories") = names(model::theory_names());
  defaults.attr("attenuations") = names(model::attenuation_names());
  defaults.attr("holdings") = names(model::holding_names());
  m.attr("defaults") = defaults;
}

}  // namespace bendoscope_python
