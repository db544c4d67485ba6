#include "run/driver.h"

#include <optional>
#include <string_view>

#include "penning_polder/geometry.h"
#include "penning_polder/penning_polder.h"
#include "records/channels.h"
#include "records/termination.h"
#include "run/curve.h"
#include "run/input_file.h"
#include "run/messages.h"
#include "run/result_sections.h"
#include "run/run_state.h"
#include "structure/crystal_fh.h"

namespace run {
namespace {

constexpr std::int32_t read_call = -1;
constexpr double unused_angle = 0.0;  // a read call takes no angle
constexpr std::int32_t report_unit = info_unit;

// The message on the console, the curve file and the info file, in this order.
[[noreturn]] void abort_run(std::string_view message) {
  for (int unit : {console_unit, curve_unit, info_unit}) {
    write_abort_line(unit, message);
    if (unit != console_unit) records::close(unit);
  }
  records::plain_stop();
}

bool crystal_fh_call(std::int32_t flag, RunState& s, double angle) {
  CrystalValues& c = s.crystal;
  return structure::crystal_fh(flag, s.parameters.crystal_file, s.parameters.setup.photon_energy_eV, angle, c.F_H,
                               c.F_HBAR, c.F_0, c.PSI_H, c.PSI_HBAR, c.PSI_0, c.REFRAC, c.RN, c.D_SPACING);
}

// A result file that cannot be opened gets the error report.
void open_result_files() {
  records::open_for_writing(curve_unit, text::curve_file);
  records::open_for_writing(info_unit, text::info_file);
}

void write_banners() {
  for (int unit = console_unit; unit <= info_unit; unit += console_unit) write_banner(unit);
}

void read_inputs(RunState& s) {
  write_reading_notice();
  read_input_file(s.parameters);
  write_reading_done();
}

// The echo shows the replaced values.
void write_header_and_echo(RunState& s) {
  write_curve_header(s.parameters);
  replace_zero_values(s.parameters);
  write_input_section(s.parameters);
}

// The point count is checked before any structure-factor work.
void count_points(RunState& s) {
  Geometry& g = s.geometry;
  Parameters& p = s.parameters;
  g.LAMBDA_A = penning_polder::wavelength(p.setup.photon_energy_eV);
  s.thickness_m = penning_polder::millimetres_to_metres(p.setup.thickness_mm);
  s.NTOT = point_count(p.y_min, p.y_max, p.y_step);
  if (s.NTOT > max_point_count) abort_run(text::too_many_points);
  write_derived_section(g.LAMBDA_A, penning_polder::displayed_asymmetry_radians(p.setup.asymmetry_deg), s.NTOT + 1);
}

// The read call ends the run itself when the file fails.
void read_crystal_data(RunState& s) {
  (void)crystal_fh_call(read_call, s, unused_angle);
  s.geometry.TETAB = penning_polder::bragg_angle(s.geometry.LAMBDA_A, s.crystal.D_SPACING);
}

// Only this call's report lies between the brackets.
void compute_structure_factors(RunState& s) {
  write_opening_bracket();
  const bool in_range = crystal_fh_call(report_unit, s, s.geometry.TETAB);
  write_closing_bracket();
  if (!in_range) abort_run(text::energy_out_of_range);
}

void derive_geometry(RunState& s) {
  Geometry& g = s.geometry;
  penning_polder::derive_absorption(g, s.crystal);
  penning_polder::derive_asymmetry(g, s.parameters.setup.asymmetry_deg);  // ALPHA holds it in radians from here on
  write_geometry_lines(g);
  if (!penning_polder::asymmetry_consistent(g)) abort_run(text::wrong_asymmetry);
  write_asymmetry_block(g);
}

void derive_model_quantities(RunState& s) {
  Geometry& g = s.geometry;
  const std::optional<double> factor = penning_polder::polarization_factor(s.parameters.setup.polarization, g.TETAB);
  if (!factor) abort_run(text::wrong_polarization);
  g.POLFAC = *factor;
  penning_polder::derive_susceptibilities(g, s.crystal);
  s.model = penning_polder::derive_penning_polder(g, s.parameters.setup.radius_m, s.parameters.setup.poisson_ratio,
                                                  s.crystal.PSI_H);
}

// Each row goes out as soon as its point is done.
void compute_curve(RunState& s) {
  clear_curve(s.curve, s.NTOT);
  for (std::int32_t i = 1; i <= s.NTOT + 1; ++i)
    write_row(compute_point(s.curve, i, s.parameters, s.thickness_m, s.geometry, s.model));
}

void write_closing(const RunState& s) {
  const double radius = s.parameters.setup.radius_m;
  write_closing_report(penning_polder::surface_angles(s.geometry.TETAB, s.geometry.ALPHA), radius, s.model,
                       penning_polder::radius_too_small(s.model, radius));
}

void finish() {
  records::close(curve_unit);
  records::close(info_unit);
  write_final_message();
}

}  // namespace

void run_bendoscope() {
  RunState s;
  open_result_files();
  write_banners();
  read_inputs(s);
  write_header_and_echo(s);
  count_points(s);
  read_crystal_data(s);
  compute_structure_factors(s);
  derive_geometry(s);
  derive_model_quantities(s);
  compute_curve(s);
  write_closing(s);
  finish();
}

}  // namespace run
