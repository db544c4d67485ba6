/*
 * Writes the sections of a run's output to the console, the curve file and the info file. Each
 * function sends a fixed sequence of lines, built from the labels in run::text and the values it
 * is given. The curve file's header and rows go through explicit formats, the other lines through
 * write_list. No state is kept here, so the order in which the driver calls these functions is the
 * order of the sections in the files.
 */
#include "run/result_sections.h"

#include <string>

#include "records/list_write.h"
#include "run/messages.h"

namespace run {
namespace {

using records::write_list;

// A blank line holds one blank text; an empty line an empty one. They look different.
void blank_line(int unit) { write_list(unit, {" "}); }
void empty_line(int unit) { write_list(unit, {""}); }

// For header lines of the curve file, which need the plain text format and not list output.
void text_line(std::string_view line) { records::write_formatted(curve_unit, text::text_format, {line}); }

template <std::size_t N>
std::string_view whole(const std::array<char, N>& field) {
  // All N characters, with any blank padding and no search for a terminator. The view points into
  // the field, which must outlive it.
  return {field.data(), N};
}

// The unit is a parameter because the same block goes to the console and to the info file.
void write_curvature_warning(int unit) {
  blank_line(unit);
  write_list(unit, {text::warning_rule});
  write_list(unit, {text::warning_text});
  write_list(unit, {text::warning_rule});
  blank_line(unit);
}

}  // namespace

void write_banner(int unit) {
  for (int k = 0; k < 3; ++k) blank_line(unit);
  for (std::string_view line : text::banner) write_list(unit, {line});
  blank_line(unit);
}

void write_reading_notice() {
  blank_line(console_unit);
  write_list(console_unit, {text::reading_inputs});
}

void write_reading_done() { write_list(console_unit, {text::done}); }

void write_curve_header(const Parameters& p) {
  text_line(text::header_file);
  text_line(text::header_scan);
  text_line(text::header_comment);
  std::string title_line(text::header_title);
  // Cuts the padding after the title, so the header line ends at its last nonblank character;
  // blanks within the title stay.
  title_line.append(p.title.data(), static_cast<std::size_t>(iblank2(whole(p.title), 160)));
  text_line(title_line);
  text_line(text::header_columns);
  text_line(text::header_labels);
}

// Called after replace_zero_values, so the radius and thickness lines show the values the run
// uses, not a 0 from the file.
void write_input_section(const Parameters& p) {
  write_list(info_unit, {text::input_section});
  // The whole field is written, trailing blanks included, unlike the title in the curve header.
  write_list(info_unit, {text::crystal_file_label, whole(p.crystal_file)});
  write_list(info_unit, {text::energy_label, p.setup.photon_energy_eV});
  write_list(info_unit, {text::geometry_label, p.geometry});
  write_list(info_unit, {text::y_min_label, p.y_min});
  write_list(info_unit, {text::y_max_label, p.y_max});
  write_list(info_unit, {text::y_step_label, p.y_step});
  write_list(info_unit, {text::polarization_label, p.setup.polarization});
  write_list(info_unit, {text::radius_input_label, p.setup.radius_m});
  write_list(info_unit, {text::asymmetry_label, p.setup.asymmetry_deg});
  write_list(info_unit, {text::thickness_label, p.setup.thickness_mm});
  write_list(info_unit, {text::poisson_label, p.setup.poisson_ratio});
}

// Takes the number of points, NTOT + 1, not NTOT itself.
void write_derived_section(double LAMBDA_A, double asymmetry_radians, std::int32_t points) {
  write_list(info_unit, {text::derived_section});
  write_list(info_unit, {text::wavelength_label, LAMBDA_A});
  write_list(info_unit, {text::asymmetry_rad_label, asymmetry_radians});
  write_list(info_unit, {text::points_label, points});
  blank_line(info_unit);
  blank_line(info_unit);
}

void write_opening_bracket() {
  write_list(info_unit, {text::bracket_rule});
  write_list(info_unit, {text::structure_starts});
}

// Mirrors the opening bracket, text first and rule last. The driver calls it before it tests the
// energy range, so the block is closed even when the run then aborts.
void write_closing_bracket() {
  write_list(info_unit, {text::structure_ends});
  write_list(info_unit, {text::bracket_rule});
  blank_line(info_unit);
  blank_line(info_unit);
}

void write_geometry_lines(const Geometry& g) {
  write_list(console_unit, {text::bragg_angle_label, g.TETAB});
  write_list(console_unit, {text::gamma0_console_label, g.GAMMA0});
  write_list(console_unit, {text::gammah_console_label, g.GAMMAH});
  write_list(console_unit, {text::b_console_label, g.B});
}

void write_asymmetry_block(const Geometry& g) {
  empty_line(info_unit);
  write_list(info_unit, {text::b_label, g.B});
  write_list(info_unit, {text::gamma0_label, g.GAMMA0});
  write_list(info_unit, {text::gammah_label, g.GAMMAH});
  empty_line(info_unit);
}

void write_row(const Row& r) {
  // The row's own order is the column order, so it must match header_labels: Y is the fourth
  // column and the reflectivity the eighth.
  records::write_formatted(curve_unit, text::row_format, {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]});
}

void write_closing_report(const penning_polder::SurfaceAngles& angles, double radius, const Model& m, bool warn) {
  write_list(info_unit, {text::angles_heading});
  write_list(info_unit, {text::incidence_label, angles.incidence});
  write_list(info_unit, {text::exit_label, angles.exit});
  blank_line(info_unit);
  empty_line(info_unit);
  write_list(info_unit, {text::radius_label, radius});
  write_list(info_unit, {text::rmin_label, m.RMIN});
  // The console has not shown the two radii yet, so they are repeated there ahead of the warning;
  // the info file received them just above.
  if (warn) {
    write_list(console_unit, {text::radius_label, radius});
    write_list(console_unit, {text::rmin_label, m.RMIN});
    write_curvature_warning(console_unit);
    write_curvature_warning(info_unit);
  }
  // Written with or without the warning, which in the info file therefore stands between the radii
  // and these two lines.
  write_list(info_unit, {text::beta_label, m.BETA});
  write_list(info_unit, {text::fract_label, m.FRACT});
  blank_line(info_unit);
}

void write_final_message() { write_list(console_unit, {text::files_written}); }

// The driver sends the message to the console first, then to each result file just before closing
// it.
void write_abort_line(int unit, std::string_view message) { write_list(unit, {message}); }

std::int32_t iblank2(std::string_view text, std::int32_t length) {
  // Must come before the cast to size_t below, which would turn a negative length into a huge one.
  if (length <= 0) return 0;
  // Starts at the shorter of the text and the length, so no character past the view is read. For
  // "Si 111" followed by three blanks and a length of 160, it starts at 9 and stops at 6.
  auto last = static_cast<std::int32_t>(text.size() < static_cast<std::size_t>(length) ? text.size() : length);
  while (last > 0 && text[static_cast<std::size_t>(last - 1)] == ' ') --last;
  // Serves as a position and as a length: 0 makes the title's append add nothing.
  return last;
}

}  // namespace run
