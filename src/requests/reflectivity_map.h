#pragma once
// A table of a setup's reflectivity over angle × photon energy, for ray
// tracing: each ray looks up its own glancing angle and energy.
//
//   model::ReflectivityMapOptions o{.solve = {.theory = model::Theory::takagi_taupin}};
//   auto map = model::reflectivity_map(crystal, setup, theta_urad, energy_eV, o);
//   model::look_up(*map, glancing_angle_rad, ray_energy_eV, reflectivity);
//
// Row i of the table is the curve at energy_eV[i] (the setup derived afresh at
// that energy, as an energy curve does) at the deviations theta_urad from that
// energy's own Bragg angle. A ray at glancing angle θ and energy E lies at
// Δθ = θ − θB(E) on the curve of E; its value is interpolated bilinearly in
// (E, Δθ), with θB(E) between the grid's energies from its values and Bragg's
// law's slopes at both ends (linearly it would be off by hundredths of a µrad,
// as much as the finest fringes move in a percent of their spacing).
#include <array>
#include <complex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/attenuation.h"
#include "model/crystal.h"
#include "model/penning_polder_names.h"
#include "model/result.h"
#include "model/takagi_taupin_curve.h"
#include "requests/scan.h"
#include "requests/solve_options.h"

namespace model {

struct ReflectivityMapOptions {
  // One theory: both is refused. Its points play no part (the grids are given); its cancel flag
  // stops a map of either theory.
  SolveOptions solve = {};
  // Takagi–Taupin: how the plate is held, or the plate itself (which then says it).
  Holding holding = defaults::holding;
  std::optional<Plate> plate = std::nullopt;
  // When set, the largest interpolation error the map may state, absolute, for the
  // reflectivity and for Dh alike: the map then chooses how many points its grids hold over
  // the ranges of the grids given (their first and last values; their counts are where it
  // starts, at least min_start_angles × min_start_energies) so that interpolation_error and
  // amplitude_interpolation_error come out at most this. Finite and above 0.
  std::optional<double> interpolation_tolerance = std::nullopt;
};

// Where a map chosen to an interpolation tolerance starts, and the most points it may take
// (some 160 MB with amplitudes) before it gives up with an error of kind setup.
inline constexpr std::size_t min_start_angles = 65, min_start_energies = 5;
inline constexpr std::size_t max_map_points = std::size_t{1} << 22;

// What the largest measured error is multiplied by to bound the rays': the probes miss the
// peak of an error that rings with the fringes, and the energies between the steps probed.
inline constexpr double error_margin = 1.25;

struct ReflectivityMap {
  Theory theory = defaults::theory;
  // Of every row: a map whose energies cross from one geometry to the other is refused.
  takagi_taupin::Geometry geometry = takagi_taupin::Geometry::laue;
  // Both ascending and evenly spaced, at least 2 values each.
  std::vector<double> theta_urad;
  std::vector<double> energy_eV;
  std::vector<double> bragg_angle_rad;  // θB at each energy
  // Of each energy step, the cubic θB follows across it (rad): through both ends with
  // Bragg's law's slopes there; θB a fraction f across step i is
  // q[0] + f (q[1] + (1 − f) ((1 − f) q[2] − f q[3])).
  std::vector<std::array<double, 4>> bragg_cubic;
  // energy-major: value(i, j) = reflectivity[i * theta_urad.size() + j]. The
  // Penning–Polder total or the Takagi–Taupin diffracted fraction.
  std::vector<double> reflectivity;
  // A bound on the error of a ray's value against the one computed directly at
  // its angle and energy. A ray's error is that of interpolating across angles at
  // its own energy plus the interpolation, across angles, of the errors across
  // energies at the grid's angles: the largest of each is measured, summed and
  // multiplied by error_margin; or the bilinear estimate from the table's second
  // differences, (|δ²θ R| + |δ²E R|) / 8, if larger. The errors are measured on
  // the first, middle and last energy steps, at energies that split each into 2 to
  // 16 parts (and at the lower one and halfway across, at angles that split every
  // angle step into 2 to 16), each part no wider than an eighth of a thickness
  // fringe: a grid too coarse for the fringes aliases them, and a probe only
  // halfway would meet the same phase in every step.
  double interpolation_error = 0.0;
  // Takagi–Taupin of an s or p setup (empty otherwise): the exit amplitudes Dh and D0 of
  // the curves (TakagiTaupinCurve has their convention) as moduli and phases (rad, in
  // (−π, π]), energy-major as `reflectivity`. A ray's modulus is interpolated bilinearly,
  // and its phase from the corners' phases taken within ±π of one corner's: the phase of
  // Dh turns by up to some t h Δθ/(2 γh) over a step Δθ, so a step that keeps that below π
  // keeps the phase followed.
  std::vector<double> diffracted_modulus, diffracted_phase_rad, transmitted_modulus, transmitted_phase_rad;
  // A bound on the error of a ray's Dh (absolute, complex), measured as for the
  // reflectivity at the same points, times error_margin; 0 without amplitudes.
  double amplitude_interpolation_error = 0.0;
  // Texts such as a row still high at an end of the angle range, or
  // unconverged Takagi–Taupin points (NaN in the table).
  std::vector<std::string> warnings;
  double at(std::size_t energy_index, std::size_t theta_index) const {
    return reflectivity[energy_index * theta_urad.size() + theta_index];
  }
};

// Errors: kind setup for an interpolation tolerance that would need more than
// max_map_points, for what derive() or the solver refuses at any energy (the
// lowest such energy's message), energies some of which are a Laue case and some a Bragg
// one, an energy outside the crystal file's range, or
// grids that are not ascending and evenly spaced; kind cancelled. invalid_argument for both
// theories, for options that options_error refuses, for an interpolation tolerance that is
// not finite and above 0, and for a Penning–Polder map of a plate other than the setup's own
// (penning_polder_plate_error).
Result<ReflectivityMap> reflectivity_map(const Crystal& crystal, const Setup& setup, std::span<const double> theta_urad,
                                         std::span<const double> energy_eV, const ReflectivityMapOptions& options = {});

// Per ray: NaN outside the map's energies; 0 outside its angles, where the
// map's range holds the curve (a warning says where it does not). All three
// spans are as long as each other, else invalid_argument.
void look_up(const ReflectivityMap& map, std::span<const double> glancing_angle_rad, std::span<const double> energy_eV,
             std::span<double> out);

// Per ray, as look_up: Dh and D0, NaN outside the map's energies, 0 outside its angles.
// invalid_argument for a map without amplitudes (Penning–Polder or unpolarized) or spans
// of different lengths.
void look_up_amplitudes(const ReflectivityMap& map, std::span<const double> glancing_angle_rad,
                        std::span<const double> energy_eV, std::span<std::complex<double>> diffracted,
                        std::span<std::complex<double>> transmitted);

}  // namespace model
