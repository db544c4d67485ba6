#include "model/derived.h"

#include <optional>

#include "model/geometry.h"
#include "model/message_text.h"
#include "model/messages.h"
#include "model/penning_polder.h"
#include "structure/crystal_compute.h"
#include "structure/crystal_store.h"
#include "structure/message_lines.h"

namespace model {
namespace {

Error setup_error(std::string text) { return {std::move(text), Error::Kind::setup}; }

void take_structure(CrystalValues& c, const structure::StructureReport& r) {
  c.F_H = r.F_H;
  c.F_HBAR = r.F_HBAR;
  c.F_0 = r.F_0;
  c.PSI_H = r.PSI_H;
  c.PSI_HBAR = r.PSI_HBAR;
  c.PSI_0 = r.PSI_0;
  c.REFRAC = r.REFRAC;
  c.STRUCT = r.STRUCT;
  c.T = r.T;
  c.DELTA_REF = r.DELTA_REF;
  c.ABSORP = r.ABSORP;
  c.ratio = r.ratio;
}

}  // namespace

// The program's stages in its order, with its checks where it makes them.
Result<Derived> derive(const Crystal& crystal, const Setup& setup) {
  const structure::CrystalStore& s = crystal.store();
  const double energy = setup.photon_energy_eV;
  Derived d;
  d.setup = setup;
  d.radius_m = radius_in_use_m(setup.radius_m);
  d.thickness_m = millimetres_to_metres(thickness_in_use_mm(setup.thickness_mm));
  d.asymmetry_displayed_rad = displayed_asymmetry_radians(setup.asymmetry_deg);

  Geometry& g = d.geometry;
  CrystalValues& c = d.crystal;
  g.LAMBDA_A = wavelength(energy);
  c.RN = s.rn;
  c.D_SPACING = s.d_spacing;
  g.TETAB = bragg_angle(g.LAMBDA_A, c.D_SPACING);

  if (!structure::in_energy_range(s, energy))
    return setup_error(message_text(structure::energy_out_of_range_message(energy)) + '\n' +
                       message_text(text::energy_out_of_range));
  structure::StructureReport report;
  structure::compute_structure(s, energy, g.TETAB, c.RN, report);
  if (report.ratio > structure::ratio_fit_limit)
    d.warnings.push_back(message_text(structure::ratio_warning(report.ratio)));
  take_structure(c, report);

  derive_absorption(g, c);
  derive_asymmetry(g, setup.asymmetry_deg);
  if (!asymmetry_consistent(g)) return setup_error(message_text(text::wrong_asymmetry));
  const std::optional<double> factor = polarization_factor(setup.polarization, g.TETAB);
  if (!factor) return setup_error(message_text(text::wrong_polarization));
  g.POLFAC = *factor;
  derive_susceptibilities(g, c);
  d.penning_polder = derive_penning_polder(g, d.radius_m, setup.poisson_ratio, c.PSI_H);
  d.surface = surface_angles(g.TETAB, g.ALPHA);
  d.radius_below_rmin = radius_too_small(d.penning_polder, d.radius_m);
  if (d.radius_below_rmin) d.warnings.push_back(message_text(text::warning_text));
  return d;
}

}  // namespace model
