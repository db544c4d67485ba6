#pragma once
// Key figures of one column of a curve, against the incident angular deviation.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/curve.h"
#include "model/derived.h"

namespace model {

struct Summary {
  double peak = 0.0;             // largest value
  double peak_theta_urad = 0.0;  // where it lies (the first such point along the points taken)
  // Full width at half maximum, µrad: between the outermost points where the
  // curve crosses half its peak, each found by linear interpolation.
  double fwhm_urad = 0.0;
  double integrated_urad = 0.0;  // integral over the deviation, trapezoid rule, µrad
  // Of integrated_urad, the part beyond the ends of the range: a Takagi–Taupin
  // curve's tails, integrated from their 1/Δθ² law (takagi_taupin_curve.h); 0 for
  // every other curve. The centroid is of the points alone.
  double tails_urad = 0.0;
  double centroid_urad = 0.0;  // first moment of the deviation over that integral
  double bandwidth_eV = 0.0;   // the energy width the FWHM stands for: E fwhm / tan(TETAB)
  // The widths in photon energy at a fixed glancing angle, from Bragg's law's
  // dispersion ΔE/E = Δθ / tan θB (the setup's own θB and E, TETAB): the
  // angle figures mapped, not an energy curve. They hold where the band is
  // narrow enough that χ0, χh and tan θB stay the same across it
  // (energy_curve.h has the curve itself). fwhm_eV is bandwidth_eV.
  double relative_bandwidth = 0.0;  // ΔE/E of the FWHM: fwhm / tan(TETAB)
  double fwhm_eV = 0.0;             // E × relative_bandwidth
  double integrated_eV = 0.0;       // E integrated / tan(TETAB): ∫ R dE, with the same tails
  // The curve is still at or above half its peak at an end of the range, so
  // the FWHM is a lower bound.
  bool not_closed = false;
  std::size_t nan_count = 0;          // values that are not a number; the figures leave them out
  bool radius_below_rmin = false;     // the radius is below RMIN: outside the theory
  std::vector<std::string> warnings;  // one text for each flag that is set
  takagi_taupin::Geometry geometry = takagi_taupin::Geometry::laue;  // the setup's (Derived::case_geometry)
};

// theta_urad and values are equally long and in step, in any order: the
// figures are taken along the angle. A point whose angle or value is not a
// number is left out (and counted in nan_count when its value is not a
// number): its two neighbours along the angle are joined directly, so the
// interval between them counts once, by their trapezoid, and the half-maximum
// crossings are interpolated between them; a point left out at an end of the
// range takes no interval with it. Points that run one way (ascending or
// descending) are taken as given; others are first sorted by ascending angle
// (points at equal angles keep their order). A curve without a finite positive
// value has peak 0 and widths 0.
Summary summarize(std::span<const double> theta_urad, std::span<const double> values, const Derived& d);
// Sets bandwidth_eV, fwhm_eV, relative_bandwidth and integrated_eV from the
// summary's angle figures: again once integrated_urad takes in tails.
void map_to_energy(Summary& s, const Derived& d);
Summary summarize(const PenningPolderCurve& curve, const Derived& d, Column column = Column::total);

}  // namespace model
