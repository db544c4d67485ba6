#include "model/derived.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "model/message_text.h"
#include "model/messages.h"
#include "model/penning_polder_names.h"
#include "model/setup_limits.h"
#include "structure/crystal_compute.h"
#include "structure/crystal_store.h"
#include "structure/message_lines.h"
#include "takagi_taupin/geometry.h"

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

// An energy as a person writes it: 100000, not 1e+05.
std::string energy_text(double eV) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", eV);
  return text;
}

// The library's whole message, in place of the reader's block and the program's abort line.
std::string outside_file_range(double energy, const structure::CrystalStore& s) {
  std::string text = energy_text(energy) + " eV is outside this crystal file's ";
  if (s.npoint < 1) return text + "empty energy table";
  return text + energy_text(s.energy[0]) + "–" + energy_text(s.energy[static_cast<std::size_t>(s.npoint - 1)]) + " eV";
}

// The program's text with the ranges of asymmetry angles that are a Laue or a Bragg case at
// this Bragg angle: θB < α < 180° − θB, and 180° − θB < α < 180° + θB. An angle that the
// program takes as its turn by a whole circle (400° as 40°) is refused too: it is most likely
// a slip.
std::string wrong_asymmetry(double asymmetry_deg, double TETAB) {
  const double bragg_deg = TETAB * (180.0 / std::numbers::pi);
  char range[128];
  std::snprintf(range, sizeof range, "%.2f° < α < %.2f° or %.2f° < α < %.2f° here", bragg_deg, 180.0 - bragg_deg,
                180.0 - bragg_deg, 180.0 + bragg_deg);
  return message_text(text::wrong_asymmetry) + " (asymmetry_deg = " + value_text(asymmetry_deg) +
         ": the Laue case needs θB < α < 180° − θB and the Bragg case 180° − θB < α < 180° + θB, " + range + ")";
}

// The program's rule for its Laue plates, over 0°–180°; beside it the Bragg cases up to
// 180° + θB, which only the Takagi–Taupin theory solves.
std::optional<takagi_taupin::Geometry> case_geometry(const Geometry& g, double asymmetry_deg) {
  if (asymmetry_consistent(g) && asymmetry_deg >= 0.0 && asymmetry_deg <= 180.0) return takagi_taupin::Geometry::laue;
  if (asymmetry_deg >= 0.0 && asymmetry_deg < 360.0 &&
      takagi_taupin::geometry_at(g.ALPHA, g.TETAB) == takagi_taupin::Geometry::bragg)
    return takagi_taupin::Geometry::bragg;
  return std::nullopt;
}

std::string below_cutoff(double energy, double d_spacing_cm) {
  char cutoff[32];
  std::snprintf(cutoff, sizeof cutoff, "%.6g", cutoff_energy_eV(d_spacing_cm));
  return "photon_energy_eV = " + value_text(energy) + ": below this reflection's cutoff of " + cutoff +
         " eV (the wavelength exceeds twice the d-spacing: no Bragg angle)";
}

}  // namespace

// The program's stages in its order, with its checks where it makes them.
Result<Derived> derive(const Crystal& crystal, const Setup& setup) {
  if (std::optional<std::string> fault = setup_out_of_range(setup)) return setup_error(std::move(*fault));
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

  if (!structure::in_energy_range(s, energy)) return setup_error(outside_file_range(energy, s));
  if (std::isnan(g.TETAB)) return setup_error(below_cutoff(energy, c.D_SPACING));
  structure::StructureReport report;
  structure::compute_structure(s, energy, g.TETAB, c.RN, report);
  if (report.ratio > structure::ratio_fit_limit)
    d.warnings.push_back(message_text(structure::ratio_warning(report.ratio)));
  take_structure(c, report);

  derive_absorption(g, c);
  derive_asymmetry(g, setup.asymmetry_deg);
  const std::optional<takagi_taupin::Geometry> geometry = case_geometry(g, setup.asymmetry_deg);
  if (!geometry) return setup_error(wrong_asymmetry(setup.asymmetry_deg, g.TETAB));
  d.case_geometry = *geometry;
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
