#pragma once
// The sections of the curve file, the info file and the console, line by line.
#include <cstdint>
#include <string_view>

#include "penning_polder/quantities.h"
#include "run/curve.h"
#include "run/run_state.h"

namespace run {

void write_banner(int unit);
void write_reading_notice();  // console, before the input file is read
void write_reading_done();    // console, after it is closed

void write_curve_header(const Parameters& p);
void write_input_section(const Parameters& p);
void write_derived_section(double LAMBDA_A, double asymmetry_radians, std::int32_t points);

void write_opening_bracket();
void write_closing_bracket();

void write_geometry_lines(const Geometry& g);  // console
void write_asymmetry_block(const Geometry& g);

void write_row(const Row& row);

// With the curvature warning on both channels when `warn`.
void write_closing_report(const penning_polder::SurfaceAngles& angles, double radius, const Model& m, bool warn);

void write_final_message();

// One abort line on `unit`.
void write_abort_line(int unit, std::string_view message);

// 1-based position of the last character of text[0, length) that is not a
// blank (code 32 only); 0 when there is none. A negative length counts as 0.
// The curve header's title ends there.
std::int32_t iblank2(std::string_view text, std::int32_t length);

}  // namespace run
