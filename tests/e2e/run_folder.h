#pragma once
// Runs the bendoscope program in a fresh folder and collects what it left:
// exit status, console, standard error, curve file and info file, line by line.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace e2e {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::slurp;
using testing_support::TempDir;

inline const fs::path fixtures = fs::path(BENDOSCOPE_SOURCE_DIR) / "tests/e2e/fixtures";
inline const fs::path examples = fs::path(BENDOSCOPE_SOURCE_DIR) / "examples";
inline constexpr const char* small_crystal = "silicon_111.crystal";  // fixture: one atom kind, 20-60 keV

// The twelve records; "," is a null value, so the program's default stays.
struct InputFile {
  std::string crystal_file = small_crystal;
  std::string title = "A test run";
  std::string photon_energy = "33169.0";
  std::string geometry = "2";
  std::string y_min = "-15.0";
  std::string y_max = "25.0";
  std::string y_step = ",";
  std::string polarization = "1";
  std::string radius = ",";
  std::string asymmetry_angle = ",";
  std::string thickness = ",";
  std::string poisson_ratio = "0.224";

  std::string text() const {
    std::string out;
    for (const std::string* record : {&crystal_file, &title, &photon_energy, &geometry, &y_min, &y_max, &y_step,
                                      &polarization, &radius, &asymmetry_angle, &thickness, &poisson_ratio})
      out += *record + "\n";
    return out;
  }
};

struct RunResult {
  int status = -1;
  std::vector<std::string> out, err, dat, inf;
  bool dat_exists = false;
};

// What a run in `dir` left.
inline RunResult results_of(const testing_support::ChildResult& child, const TempDir& dir) {
  RunResult r;
  r.status = child.status;
  r.out = lines_of(child.out);
  r.err = lines_of(child.err);
  r.dat_exists = fs::is_regular_file(dir / "bendoscope.dat");
  if (r.dat_exists) r.dat = lines_of(slurp(dir / "bendoscope.dat"));
  if (fs::is_regular_file(dir / "bendoscope.inf")) r.inf = lines_of(slurp(dir / "bendoscope.inf"));
  return r;
}

// `prepare` fills the folder before the run.
inline RunResult run_in_folder(const std::function<void(const TempDir&)>& prepare) {
  TempDir dir;
  prepare(dir);
  return results_of(testing_support::run_program(BENDOSCOPE_EXE, dir.path()), dir);
}

inline void copy_crystal(const TempDir& dir, const fs::path& from) {
  fs::copy_file(from, dir / from.filename().string());
}

// The usual case: the input file and the small crystal data fixture.
inline RunResult run_with(const InputFile& input) {
  return run_in_folder([&](const TempDir& dir) {
    dir.write("bendoscope.inp", input.text());
    copy_crystal(dir, fixtures / small_crystal);
  });
}

// Banner lines, as on the console and at the top of the info file.
inline std::vector<std::string> banner() {
  const std::string stars(54, '*');
  const std::string framed_blank = "*" + std::string(52, ' ') + "*";
  return {"  ",
          "  ",
          "  ",
          " " + stars,
          " *                   BENDOSCOPE                       *",
          " * calculates the X-ray reflectivity curves of        *",
          " * elastically bent perfect crystals in transmission  *",
          " * geometry and is based on the approximated theory of*",
          " *            P. Penning and D. Polder,               *",
          " *       Philips Res. Repts. 16, 419-440, 1961.       *",
          " " + framed_blank,
          " " + framed_blank,
          " " + stars,
          "  "};
}

inline std::vector<std::string> curve_header(const std::string& title_line) {
  return {"#F bendoscope.dat",
          "#S 1 bendoscope run",
          "#C results of bendoscope [Pennin Polder]  run",
          title_line,
          "#N 8",
          "#L theta_inc[mrad]  theta_ref[mrad]  theta_inc[deg]              Y  c4  c3  c2  Reflectivity"};
}

// The input section of a run whose free-form records all hold the defaults.
inline std::vector<std::string> default_input_section(const std::string& crystal_file) {
  return {
      " **Input section:",
      " crystal input file: " + crystal_file + std::string(80 - crystal_file.size(), ' '),
      " photon energy [eV]:  33169.",
      " geometry [1: Bragg, 2: Laue] 2",
      " Y min:  -15.",
      " Y max:  25.",
      " Y step:  0.10000000149011612",
      " Polarization [1=s,2=p,3=unpolarized]:  1",
      " crystal curvarure radius [m]:  12.979999542236328",
      " asymmetry angle [deg]:  63.779998779296875",
      " crystal thickness [mm]:  0.699999988079071",
      " Poisson ratio   :  0.224",
  };
}

inline std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  if (from >= lines.size()) return {};
  count = std::min(count, lines.size() - from);
  return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Index of the first line equal to `line`, or the number of lines.
inline std::size_t find_line(const std::vector<std::string>& lines, std::string_view line, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

// A free-form double as the program writes it ("1.", "1.5E-7", "-Inf", "NaN").
inline double parse_double(std::string_view text) {
  if (text == "+Inf") return INFINITY;
  if (text == "-Inf") return -INFINITY;
  if (text == "NaN") return NAN;
  double value = NAN;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << "not a number: '" << text << "'";
  return value;
}

// The value after a label (the text item, trailing blanks included): the line
// is " " + label + " " + value, perhaps followed by a blank and a unit.
inline std::optional<std::string> value_text(const std::string& line, std::string_view label) {
  const std::string head = " " + std::string(label) + " ";
  if (line.rfind(head, 0) != 0) return std::nullopt;
  const std::string rest = line.substr(head.size());
  return rest.substr(0, rest.find(' '));
}

// The value after `label` on the first line of `lines` that carries it.
inline double labelled(const std::vector<std::string>& lines, std::string_view label) {
  for (const std::string& line : lines)
    if (auto text = value_text(line, label)) return parse_double(*text);
  ADD_FAILURE() << "no line with label '" << label << "'";
  return NAN;
}

// "(re,im)" after `label`.
inline std::array<double, 2> labelled_complex(const std::vector<std::string>& lines, std::string_view label) {
  for (const std::string& line : lines) {
    auto text = value_text(line, label);
    if (!text || text->size() < 5 || text->front() != '(' || text->back() != ')') continue;
    const auto comma = text->find(',');
    return {parse_double(std::string_view(*text).substr(1, comma - 1)),
            parse_double(std::string_view(*text).substr(comma + 1, text->size() - comma - 2))};
  }
  ADD_FAILURE() << "no complex value after '" << label << "'";
  return {NAN, NAN};
}

// One 13-character field of a curve row; a three-digit exponent has no letter.
inline double parse_field(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  std::string text(field);
  const auto sign = text.find_first_of("+-", 1);
  if (text.find('E') == std::string::npos && sign != std::string::npos) text.insert(sign, "E");
  return parse_double(text);
}

using Row = std::array<double, 8>;

inline std::vector<Row> rows_of(const std::vector<std::string>& dat) {
  std::vector<Row> rows;
  for (std::size_t i = 6; i < dat.size(); ++i) {
    const std::string& line = dat[i];
    EXPECT_EQ(line.size(), 112u) << "row " << i - 5 << ": '" << line << "'";
    if (line.size() != 112) continue;
    Row row{};
    for (std::size_t k = 0; k < 8; ++k) row[k] = parse_field(std::string_view(line).substr(1 + 14 * k, 13));
    rows.push_back(row);
  }
  return rows;
}

// |a - b| within `rel` of |b|, or both zero.
inline ::testing::AssertionResult near_rel(double a, double b, double rel) {
  if (a == b || std::fabs(a - b) <= rel * std::fabs(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " differs from " << b << " by more than " << rel << " relative";
}

}  // namespace e2e
