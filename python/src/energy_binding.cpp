// bendoscope._core's energy curves and attenuation choice: the crystal's atoms
// for the cross sections the package computes, derive() with the extra
// forward attenuation, and the curve at a fixed glancing angle over energy.
// Ctrl-C stops an energy curve (the library checks between energies).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "attenuation_arguments.h"
#include "bindings.h"
#include "interruptible.h"
#include "option_names.h"
#include "requests/requests.h"

namespace py = pybind11;

namespace {

using bendoscope_python::array_of;
using bendoscope_python::attenuation_of;
using bendoscope_python::complex_array_from;
using bendoscope_python::vector_of;

using bendoscope_python::raise_error;

// Both energy_curve and derive_attenuated build their setup here. The braces fill model::Setup by
// position, so the order must follow the struct's members: four of the six values are neighbouring
// doubles after the polarization, and two of them swapped would still compile.
model::Setup setup_of(double photon_energy_eV, std::int32_t polarization, double radius_m, double asymmetry_deg,
                      double thickness_mm, double poisson_ratio) {
  return {photon_energy_eV, polarization, radius_m, asymmetry_deg, thickness_mm, poisson_ratio};
}

// Called once per theory, so both theories' summaries carry the same keys. It builds Python
// objects and therefore needs the GIL.
py::dict energy_summary_dict(const model::EnergySummary& s) {
  py::dict d;
  d["peak"] = s.peak;
  d["peak_energy_eV"] = s.peak_energy_eV;
  d["fwhm_eV"] = s.fwhm_eV;
  d["integrated_eV"] = s.integrated_eV;
  d["centroid_eV"] = s.centroid_eV;
  d["centroid_deviation_eV"] = s.centroid_deviation_eV;
  d["relative_bandwidth"] = s.relative_bandwidth;
  d["not_closed"] = s.not_closed;
  d["nan_count"] = s.nan_count;
  d["radius_below_rmin"] = s.radius_below_rmin;
  d["warnings"] = s.warnings;
  // The name goes through std::string so that pybind11 makes an ordinary Python str from it.
  d["geometry"] = std::string(takagi_taupin::geometry_name(s.geometry));
  return d;
}

// energy_eV None: the automatic range of `points` energies.
py::dict energy_curve(const model::Crystal& crystal, double photon_energy_eV, std::int32_t polarization,
                      double radius_m, double asymmetry_deg, double thickness_mm, double poisson_ratio,
                      const py::handle& energy_values, long long points, std::optional<double> glancing_angle_rad,
                      const std::string& theory, const py::object& anticlastic, double tolerance, unsigned threads,
                      const std::string& attenuation, const py::handle& extra_energy_eV,
                      const py::handle& extra_mu_per_m, const py::object& plate) {
  // Everything that reads a Python argument happens from here down to the start of the run, while
  // this thread still holds the GIL. The solver's thread works without it and sees only the C++
  // copies.
  const model::Setup setup =
      setup_of(photon_energy_eV, polarization, radius_m, asymmetry_deg, thickness_mm, poisson_ratio);
  // The cancel flag is not set here: it exists only inside run_interruptible, so the lambda below
  // adds it to a copy.
  model::EnergyCurveOptions options{.solve = {.theory = theory_of(theory),
                                              .attenuation =
                                                  attenuation_of(attenuation, extra_energy_eV, extra_mu_per_m),
                                              .points = points,
                                              .tolerance = tolerance,
                                              .threads = threads},
                                    .glancing_angle_rad = glancing_angle_rad};
  options.solve.pool = bendoscope_python::module_pool(threads);
  if (!anticlastic.is_none()) options.holding = holding_of(anticlastic.cast<std::string>());
  if (!plate.is_none()) options.plate = plate.cast<model::Plate>();
  // The optional keeps "no energies passed" apart from the values themselves: only None leaves it
  // unset and leads to the automatic range, in which case `points` sets the count.
  std::optional<std::vector<double>> given;
  if (!energy_values.is_none()) given = vector_of(energy_values, "energy_eV");

  // Runs on a kept thread with the GIL released, so nothing in this lambda may touch a Python
  // object. Capturing locals by reference works because run_interruptible does not return before
  // the call has finished.
  auto run = bendoscope_python::run_interruptible([&](const std::atomic<bool>& cancel) {
    // The copy takes the pointer to the cancel flag, which is a local of run_interruptible.
    // Writing it into `options` would leave a dangling pointer there, and `options` is read again
    // after the run.
    model::EnergyCurveOptions o = options;
    o.solve.cancel = &cancel;
    std::vector<double> energies;
    if (given) {
      energies = *given;
    } else {
      // Finding the range belongs to the same call as the solve, so it gets the same cancel flag.
      // A failure is rewrapped as an EnergyCurve result, which lets the one check after the run
      // report errors of either step.
      model::Result<std::vector<double>> r = model::energy_range(crystal, setup, o);
      if (!r) return model::Result<model::EnergyCurve>(r.error());
      energies = std::move(r).value();
    }
    return model::energy_curve(crystal, setup, energies, o);
  });
  // This test comes before the value is looked at: after Ctrl-C a KeyboardInterrupt is already
  // pending, and error_already_set picks it up. Going on would make Python calls with an exception
  // set and could report the cancelled solve as an ordinary error.
  if (run.interrupted) throw py::error_already_set();
  if (!run.value) raise_error(run.value.error());
  // A reference into `run`, which lives to the end of the function. The columns are read, not
  // moved out, because summarize_energy below still needs the whole curve.
  const model::EnergyCurve& c = *run.value;
  py::dict d;
  d["energy_eV"] = array_of(c.energy_eV);
  d["energy_deviation_eV"] = array_of(c.energy_deviation_eV);
  d["theta_urad"] = array_of(c.theta_urad);
  d["glancing_angle_rad"] = c.glancing_angle_rad;
  d["reference"] = c.reference;
  // Each theory's block is skipped only when the other theory alone was asked for. With theory
  // penning_polder this test passes and the next one fails, giving one sub-dict; a request for
  // both passes the two tests and gives two.
  if (options.solve.theory != model::Theory::takagi_taupin) {
    py::dict pp;
    pp["reflectivity"] = array_of(c.reflectivity);
    pp["c2"] = array_of(c.c2);
    pp["c3"] = array_of(c.c3);
    pp["c4"] = array_of(c.c4);
    pp["total"] = array_of(c.total);
    pp["summary"] = energy_summary_dict(model::summarize_energy(c, model::Theory::penning_polder));
    d["penning-polder"] = pp;
  }
  if (options.solve.theory != model::Theory::penning_polder) {
    py::dict tt;
    tt["diffracted"] = array_of(c.takagi_taupin_diffracted);
    tt["transmission"] = array_of(c.takagi_taupin_transmission);
    // The diffracted column again, under the key the Penning–Polder dict also has, so a reader can
    // take "total" from either theory.
    tt["total"] = array_of(c.takagi_taupin_diffracted);
    // Without amplitudes the two keys are left out, not set to None, so Python code must test for
    // them.
    if (!c.takagi_taupin_diffracted_amplitude.empty()) {  // an s or p setup
      // complex_array_from takes over the vector it is handed, and `c` is const, so it gets an
      // explicit copy.
      tt["diffracted_amplitude"] =
          complex_array_from(std::vector<std::complex<double>>(c.takagi_taupin_diffracted_amplitude));
      tt["transmitted_amplitude"] =
          complex_array_from(std::vector<std::complex<double>>(c.takagi_taupin_transmitted_amplitude));
    }
    tt["unconverged"] = c.unconverged;
    tt["summary"] = energy_summary_dict(model::summarize_energy(c, model::Theory::takagi_taupin));
    d["takagi-taupin"] = tt;
  }
  d["warnings"] = c.warnings;
  d["attenuation"] = attenuation;
  return d;
}

}  // namespace

void bind_energy(py::module_& m) {
  m.def(
      "crystal_atoms",
      [](const model::Crystal& crystal) {
        py::list out;
        for (const model::AtomKind& k : model::atom_kinds(crystal))
          out.append(py::make_tuple(k.atomic_number, k.atoms_in_cell));
        return out;
      },
      py::arg("crystal"), "(atomic number, atoms in the cell) of each atom kind of the crystal file.");
  m.def("cell_volume_m3", &model::cell_volume_m3, py::arg("crystal"),
        "The unit-cell volume that the crystal file's RN implies, m^3.");
  m.def(
      "extra_attenuation_per_m",
      [](const py::handle& energy_eV, const py::handle& mu_per_m, double at_eV) {
        // Both members are vectors of doubles, so their order matters: energies first, then
        // coefficients. Braces evaluate left to right, so a bad energy_eV is reported before a bad
        // mu_per_m.
        const model::ExtraAttenuationTable t{vector_of(energy_eV, "energy_eV"), vector_of(mu_per_m, "mu_per_m")};
        model::Result<double> r = model::extra_attenuation_per_m(t, at_eV);
        if (!r) raise_error(r.error());
        return *r;
      },
      py::arg("energy_eV"), py::arg("mu_per_m"), py::arg("at_eV"), "The table interpolated log-log, 1/m.");
  m.def(
      "derive_attenuated",
      [](const model::Crystal& crystal, double photon_energy_eV, std::int32_t polarization, double radius_m,
         double asymmetry_deg, double thickness_mm, double poisson_ratio, const std::string& attenuation,
         const py::handle& extra_energy_eV, const py::handle& extra_mu_per_m) {
        const model::AttenuationOptions o = attenuation_of(attenuation, extra_energy_eV, extra_mu_per_m);
        const model::Setup setup =
            setup_of(photon_energy_eV, polarization, radius_m, asymmetry_deg, thickness_mm, poisson_ratio);
        // The lambda is called on the spot to limit the GIL's release to derive(). The lock is
        // held again before raise_error makes a Python exception. No cancel flag is passed here,
        // unlike in energy_curve.
        model::Result<model::Derived> r = [&] {
          py::gil_scoped_release unlocked;
          return model::derive(crystal, setup, o);
        }();
        if (!r) raise_error(r.error());
        return std::move(r).value();
      },
      py::arg("crystal"), py::arg("photon_energy_eV"), py::arg("polarization"), py::arg("radius_m"),
      py::arg("asymmetry_deg"), py::arg("thickness_mm"), py::arg("poisson_ratio"), py::arg("attenuation"),
      py::arg("extra_energy_eV") = py::none(), py::arg("extra_mu_per_m") = py::none(),
      "derive() with the forward beam's attenuation: photo (the program's), or total with the extra table added "
      "to the imaginary part of chi_0.");
  // The py::arg entries pair with energy_curve's parameters by position, so a parameter added or
  // moved there must be moved here too. Those after kw_only can only be passed by name, which is
  // why `points` may lack a default after energy_eV has one.
  m.def("energy_curve", &energy_curve, py::arg("crystal"), py::arg("photon_energy_eV"), py::arg("polarization"),
        py::arg("radius_m"), py::arg("asymmetry_deg"), py::arg("thickness_mm"), py::arg("poisson_ratio"), py::kw_only(),
        py::arg("energy_eV") = py::none(), py::arg("points"), py::arg("glancing_angle_rad") = py::none(),
        py::arg("theory"), py::arg("anticlastic") = py::none(), py::arg("tolerance"), py::arg("threads"),
        py::arg("attenuation"), py::arg("extra_energy_eV") = py::none(), py::arg("extra_mu_per_m") = py::none(),
        py::arg("plate") = py::none(),
        "The curve at a fixed glancing angle (None: the setup's Bragg angle) over photon energy: a dict with "
        "energy_eV, energy_deviation_eV, theta_urad, glancing_angle_rad, reference (Derived), warnings, and per "
        "theory asked a dict of its columns and its summary in eV. energy_eV None: the automatic range.");
}
