#pragma once
// The curve of a setup in photon energy at a fixed glancing angle θ0 to the
// lattice planes: what a monochromator passes. At each energy E the setup is
// derived afresh (the susceptibilities from the crystal file's tables at E, as
// the program computes them at its one energy) and its curve taken at
// Δθ = θ0 − θB(E), in either theory or both.
//
//   model::EnergyCurveOptions o{.solve = {.theory = model::Theory::both, .points = 801}};
//   auto energies = model::energy_range(crystal, setup, o);  // holds the whole curve
//   auto curve = model::energy_curve(crystal, setup, *energies, o);
//   model::EnergySummary s = model::summarize_energy(*curve, model::Theory::takagi_taupin);
//
// Over a narrow band this is the angle curve mapped by ΔE = +E·Δθ/tan θB
// (energy_deviation_eV); it parts from that mapping where the band is wide or
// holds an absorption edge, since χ0 and χh then change across it.
//
// The Takagi–Taupin points share depth tables, as an angle curve's do (takagi_taupin/
// depth_tables.h): in bending lengths each energy's depth equations are one family, split at
// the energies where the crystal file's or an extra attenuation's tables bend, and each point
// is held to the tolerance of its energy walked alone (or walks alone where they cannot).
#include <complex>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/derived.h"
#include "model/penning_polder_names.h"
#include "model/result.h"
#include "model/takagi_taupin_curve.h"
#include "requests/scan.h"
#include "requests/solve_options.h"

namespace model {

struct EnergyCurveOptions {
  // Theory::both computes the two in one call. Its points are energy_range's; its tolerance,
  // threads and cancel flag the Takagi–Taupin curve's, as for an angle curve, with `threads`
  // spreading the energies (each its own setting) over threads. The cancel flag also stops
  // the Penning–Polder part.
  SolveOptions solve = {};
  // The fixed glancing angle, rad; none: the setup's Bragg angle at its own photon energy.
  // One that is given must be finite.
  std::optional<double> glancing_angle_rad = std::nullopt;
  // Takagi–Taupin: how the plate is held, or the plate itself (which then says it).
  Holding holding = defaults::holding;
  std::optional<Plate> plate = std::nullopt;
};

struct EnergyCurve {
  double glancing_angle_rad = 0.0;
  // The setup derived at its own photon energy (with the options' attenuation):
  // the origin of the deviations and the summary's radius flag.
  Derived reference;
  std::vector<double> energy_eV;
  std::vector<double> energy_deviation_eV;  // energy_eV − the setup's photon energy
  std::vector<double> theta_urad;           // θ0 − θB(E), µrad: where on its own angle curve each energy lies
  // Penning–Polder columns (empty unless its theory was asked for), as curve_row gives them.
  std::vector<double> reflectivity, c2, c3, c4, total;
  // Takagi–Taupin columns (empty unless asked for); NaN where a point did not converge.
  std::vector<double> takagi_taupin_diffracted, takagi_taupin_transmission;
  // Of an s or p setup (empty otherwise): the exit amplitudes Dh and D0 at each energy, of
  // that energy's own waves (TakagiTaupinCurve has their convention).
  std::vector<std::complex<double>> takagi_taupin_diffracted_amplitude, takagi_taupin_transmitted_amplitude;
  std::size_t unconverged = 0;
  std::vector<std::string> warnings;
  // Of those, the ones of the Takagi–Taupin curve's shape and integral, which its summary
  // repeats: points too coarse for its fringes, or a range short of its tails.
  std::vector<std::string> takagi_taupin_warnings;
  std::size_t size() const noexcept { return energy_eV.size(); }
};

// Errors (kind setup): a glancing angle that is not finite; an energy outside the crystal file's range, named;
// whatever derive() or the Takagi–Taupin solver says at an energy (the
// lowest such energy's message); with Attenuation::total, an energy the
// extra-attenuation table does not cover. Kind cancelled when the flag was set.
// invalid_argument for options that options_error refuses, and for a plate of the Penning–Polder
// theory alone other than the setup's own (penning_polder_plate_error).
// A Takagi–Taupin curve whose steps are coarser than its fringes need, or whose range
// stops short of its tails, warns with the count of points that resolves it; judging the
// tails solves some hundred points of the setting at the band's middle.
Result<EnergyCurve> energy_curve(const Crystal& crystal, const Setup& setup, std::span<const double> energy_eV,
                                 const EnergyCurveOptions& options = {});

// Energy limits (eV, first < last) that hold the whole curve: the theory's
// automatic angle range (of both theories, for both) at the energy whose Bragg
// angle is θ0, mapped to energy exactly by θB(E) = θ0 − Δθ, each end then
// widened while the curve there is still above a small share of the peak (a
// coarse look, some 65–257 energies) so that it ends below 1 % of it. Both
// ends stay inside the crystal file's energy range, even where the curve
// would reach beyond it.
struct EnergyRange {
  double first_eV = 0.0;
  double last_eV = 0.0;
};
// The Takagi–Taupin angle range is that of the options' points, which sets how far its tails widen.
// invalid_argument for options that options_error refuses.
Result<EnergyRange> energy_limits(const Crystal& crystal, const Setup& setup, const EnergyCurveOptions& options = {});
// The options' points, evenly spaced ascending energies over those limits.
Result<std::vector<double>> energy_range(const Crystal& crystal, const Setup& setup,
                                         const EnergyCurveOptions& options = {});

// Key figures of one theory's diffracted total against energy: the summary of
// an angle curve taken over the energy axis.
struct EnergySummary {
  double peak = 0.0;
  double peak_energy_eV = 0.0;
  double fwhm_eV = 0.0;
  double integrated_eV = 0.0;          // ∫ total dE, trapezoid rule
  double centroid_eV = 0.0;            // first moment of the energy
  double centroid_deviation_eV = 0.0;  // centroid_eV − the setup's photon energy
  double relative_bandwidth = 0.0;     // fwhm_eV / the setup's photon energy: ΔE/E
  bool not_closed = false;
  std::size_t nan_count = 0;
  bool radius_below_rmin = false;
  std::vector<std::string> warnings;
  takagi_taupin::Geometry geometry = takagi_taupin::Geometry::laue;  // the reference setup's
};
// Theory::both is not a column: invalid_argument; so is a theory the curve does not hold.
EnergySummary summarize_energy(const EnergyCurve& curve, Theory theory = defaults::theory);

}  // namespace model
