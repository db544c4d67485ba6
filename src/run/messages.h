/*
 * Holds the fixed texts of a run: file names, abort messages, banner, progress lines, section
 * labels and the two formats of the curve file. The driver uses the names and abort texts, and the
 * section writers place each label before its value. Texts shared with the Penning–Polder code are
 * brought in by using declarations, so they are changed there and not here.
 */
#pragma once
// Every text the run writes, in one place.
#include <array>
#include <string_view>

#include "penning_polder/messages.h"

namespace run::text {

// File names.
inline constexpr std::string_view curve_file = "bendoscope.dat";
// The file names are spelled out again in header_file, reading_inputs and files_written; a renamed
// file needs those texts changed as well.
inline constexpr std::string_view info_file = "bendoscope.inf";
inline constexpr std::string_view input_file = "bendoscope.inp";

// Aborts.
inline constexpr std::string_view too_many_points = "bendoscope ABORTED: Y0-INCREMENT TOO SMALL (NTOT<2000)";
using penning_polder::text::energy_out_of_range;
using penning_polder::text::wrong_asymmetry;
using penning_polder::text::wrong_polarization;

// Banner: its framed lines, between three blank lines and one.
inline constexpr std::array<std::string_view, 10> banner = {
    "******************************************************", "*                   BENDOSCOPE                       *",
    "* calculates the X-ray reflectivity curves of        *", "* elastically bent perfect crystals in transmission  *",
    "* geometry and is based on the approximated theory of*", "*            P. Penning and D. Polder,               *",
    "*       Philips Res. Repts. 16, 419-440, 1961.       *", "*                                                    *",
    "*                                                    *", "******************************************************",
};

// Console progress.
inline constexpr std::string_view reading_inputs = "Reading inputs from file bendoscope.inp";
// Written after the input file has been read and closed; a failed read ends the run before it.
inline constexpr std::string_view done = "Done.";
// Last line of a complete run, written once both result files are closed.
inline constexpr std::string_view files_written = "Files bendoscope.dat and bendoscope.inf written to disk.";

// Curve header; the title follows "#UT0 ".
inline constexpr std::string_view header_file = "#F bendoscope.dat";
// The header lines follow the layout of a SPEC data file, in which a # in the first column marks a
// control line and #S opens a scan.
inline constexpr std::string_view header_scan = "#S 1 bendoscope run";
inline constexpr std::string_view header_comment = "#C results of bendoscope [Pennin Polder]  run";
// The title is appended directly, so the trailing blank is the separator; a blank title leaves
// this text alone on its line.
inline constexpr std::string_view header_title = "#UT0 ";
// The 8 must agree with the labels in header_labels, the repeat count in row_format and the values
// write_row passes.
inline constexpr std::string_view header_columns = "#N 8";
inline constexpr std::string_view header_labels =
    "#L theta_inc[mrad]  theta_ref[mrad]  theta_inc[deg]              Y  c4  c3  c2  Reflectivity";
// One blank, then eight fields 13 wide, each followed by a blank: 1 + 8 × 14 = 113 characters a
// line. 1p puts one digit before the point, so 0.5 appears as 5.000000E-01, and a minus sign still
// fits the width.
inline constexpr std::string_view row_format = "(1x,8(1pe13.6,1x))";
// Writes a text at its own length with nothing before it, which keeps the # of the header lines in
// the first column.
inline constexpr std::string_view text_format = "(a)";

// Input section.
inline constexpr std::string_view input_section = "**Input section:";
inline constexpr std::string_view crystal_file_label = "crystal input file: ";
inline constexpr std::string_view energy_label = "photon energy [eV]: ";
inline constexpr std::string_view geometry_label = "geometry [1: Bragg, 2: Laue]";
inline constexpr std::string_view y_min_label = "Y min: ";
inline constexpr std::string_view y_max_label = "Y max: ";
inline constexpr std::string_view y_step_label = "Y step: ";
// The code is echoed before it is checked: any value other than 1, 2 or 3 still appears here, and
// the run aborts later.
inline constexpr std::string_view polarization_label = "Polarization [1=s,2=p,3=unpolarized]: ";
// Shows the radius in use, so an input of 0 appears as 1.0e6.
inline constexpr std::string_view radius_input_label = "crystal curvarure radius [m]: ";
inline constexpr std::string_view asymmetry_label = "asymmetry angle [deg]: ";
// Shows the thickness in use, so an input of 0 appears as 1000.
inline constexpr std::string_view thickness_label = "crystal thickness [mm]: ";
inline constexpr std::string_view poisson_label = "Poisson ratio   : ";

// Derived section.
inline constexpr std::string_view derived_section = "**derived:";
inline constexpr std::string_view wavelength_label = "Wavelength [A]:      ";
inline constexpr std::string_view asymmetry_rad_label = "Asymmetry angle [rad]:  ";
// The value shown is NTOT + 1, the last index of the curve loop: Y from 0 to 1 by 0.25 gives NTOT
// = 5 and shows 6.
inline constexpr std::string_view points_label = "number of points: ";

// Structure-factor block.
inline constexpr std::string_view bracket_rule = "##############################################";
inline constexpr std::string_view structure_starts = "Starts data from Structure Factor calculation.";
inline constexpr std::string_view structure_ends = "Ends data from Structure Factor calculation.";

// Geometry lines on the console.
inline constexpr std::string_view bragg_angle_label = "<<>>  bragg angle: ";
// These console lines go out before the sign of B is checked, so the values can be seen even when
// the run aborts for a wrong asymmetry.
inline constexpr std::string_view gamma0_console_label = "<<>>  gamma 0 : ";
inline constexpr std::string_view gammah_console_label = "<<>>  gamma H : ";
inline constexpr std::string_view b_console_label = "<<>>  B : ";

// Asymmetry block.
inline constexpr std::string_view b_label = "Asymmetric Factor B = ";
inline constexpr std::string_view gamma0_label = "Director Cosine  Gamma0 = ";
inline constexpr std::string_view gammah_label = "Director Cosine  GammaH = ";

// Closing report.
inline constexpr std::string_view angles_heading = "The angle values are referred to the crystal srf";
inline constexpr std::string_view incidence_label = "+++ incidence angle (deg) = ";
inline constexpr std::string_view exit_label = "+++ exit angle (deg) = ";
// Used for the info file in every closing report, and for the console when the curvature warning
// is given.
inline constexpr std::string_view radius_label = "radius of curvature [m]: ";
inline constexpr std::string_view rmin_label = "min. radius of curvature [m]: ";
inline constexpr std::string_view beta_label = "beta [deformation parameter]: ";
inline constexpr std::string_view fract_label = "fraction of new wavefields: ";

// Curvature warning, between two blank lines.
using penning_polder::text::warning_rule;
using penning_polder::text::warning_text;

}  // namespace run::text
