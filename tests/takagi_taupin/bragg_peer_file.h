/*
 * Turns a text fixture into a Setting and two vectors of equal length in one pass over its lines.
 * Lines that start with # are told apart by their opening words and fill fields of the setting,
 * while other lines are taken as data rows. Values are found by key rather than by position: after
 * cuts the line behind the key, and number_after and complex_after parse what follows. Angles
 * given in degrees are stored in radians, and a field whose header line is absent keeps its
 * default.
 */
#pragma once
// Reads a Bragg peer curve (fixtures/G*_pytte_*.txt): the setting from the header lines this
// project added (`# setting ...`, the susceptibilities and the beam), then the three columns.
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/elastic_table.h"
#include "takagi_taupin/elastic_compliance.h"
#include "takagi_taupin/setting.h"

namespace takagi_taupin::testing {

struct BraggPeerCurve {
  Setting setting;
  std::vector<double> dtheta_urad, diffracted;
};

// The words after `key` in `line`, as a stream.
inline std::istringstream after(const std::string& line, const std::string& key) {
  // The blanks on both sides make the key match as a whole word, so chi_h is not found inside
  // chi_hbar. A key that ends the line has no blank after it and throws.
  const auto at = line.find(" " + key + " ");
  if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + line);
  return std::istringstream(line.substr(at + key.size() + 2));
}

inline double number_after(const std::string& line, const std::string& key) {
  double v = NAN;
  after(line, key) >> v;
  return v;
}

inline BraggPeerCurve read_bragg_peer_curve(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  BraggPeerCurve c;
  Setting& s = c.setting;
  const double degree = std::numbers::pi / 180.0;
  std::string line;
  const auto complex_after = [&](const std::string& key) {
    double re = NAN, im = NAN;
    after(line, key) >> re >> im;
    return std::complex<double>(re, im);
  };
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != '#') {
      std::istringstream row(line);
      double a, b;
      // A row without two leading numbers is skipped whole, which keeps the vectors in step;
      // further columns are not read.
      if (row >> a >> b) {
        c.dtheta_urad.push_back(a);
        c.diffracted.push_back(b);
      }
    } else if (line.rfind("# setting (read by the tests):", 0) == 0) {
      s.thickness_m = number_after(line, "thickness_m");
      s.radius_m = number_after(line, "radius_m");
      s.asymmetry_rad = number_after(line, "asymmetry_deg") * degree;
      s.poisson_ratio = number_after(line, "poisson_ratio");
      s.polarization = line.find("polarization p") != std::string::npos ? Polarization::p : Polarization::s;
      s.holding = line.find("holding held") != std::string::npos ? Holding::held : Holding::free;
      // Needs asymmetry_rad and holding, so it must stay below the lines that set them. Without
      // this word elasticity is left as it was.
      if (line.find(" anisotropic Si ") != std::string::npos) {
        Indices hkl{};
        Direction axis{};
        std::istringstream r = after(line, "reflection"), a = after(line, "bending_axis");
        r >> hkl[0] >> hkl[1] >> hkl[2];
        a >> axis[0] >> axis[1] >> axis[2];
        const auto si = model::elastic_constants("Si").value();
        const Compliance cube = cubic_compliance(si.C11_GPa, si.C12_GPa, si.C44_GPa);
        s.elasticity = Elasticity{rotated(cube, lab_axes(hkl, axis, s.asymmetry_rad)), s.holding, 0.0};
      }
    } else if (line.rfind("# chi_0 ", 0) == 0) {
      s.chi_0 = complex_after("chi_0");
    } else if (line.rfind("# chi_h ", 0) == 0) {
      s.chi_h = complex_after("chi_h");
    } else if (line.rfind("# chi_hbar ", 0) == 0) {
      s.chi_hbar = complex_after("chi_hbar");
    } else if (line.rfind("# wavelength_m ", 0) == 0) {
      s.wavelength_m = number_after(line, "wavelength_m");
    } else if (line.rfind("# d_spacing_m ", 0) == 0) {
      s.d_spacing_m = number_after(line, "d_spacing_m");
    } else if (line.rfind("# bragg_angle_deg ", 0) == 0) {
      s.bragg_angle_rad = number_after(line, "bragg_angle_deg") * degree;
    }
  }
  return c;
}

}  // namespace takagi_taupin::testing
