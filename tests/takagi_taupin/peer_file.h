/*
 * Turns a saved reference curve into a Setting and three parallel vectors, so that a test can
 * solve the same plate and compare point by point. read_peer_curve goes through the text once,
 * telling header lines from rows by a leading # and passing header values to the small parsers
 * above it. Quantities that need both the wavelength and the Bragg angle are formed after the
 * loop, so those two lines may come in either order.
 */
#pragma once
// Reads a PyTTE curve file: the setting from its header, then its three columns.
#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "takagi_taupin/setting.h"

namespace takagi_taupin::testing {

struct PeerCurve {
  Setting setting;
  std::vector<double> dtheta_urad, diffracted, transmission;
};

// The number after `"key": ` in the header's parameter line; NaN for a missing or non-numeric value
// (null, "inf").
inline double json_number(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return NAN;
  // The 4 covers the key's two quotes, the colon and the space.
  std::istringstream in(line.substr(at + key.size() + 4));
  double v = NAN;
  return (in >> v) ? v : NAN;
}

// Python's "(a+bj)".
inline std::complex<double> python_complex(const std::string& text) {
  const auto open = text.find('(');
  // The first read stops at the sign before the imaginary part, which the second read takes with
  // its digits, leaving the j: (1e-6-2e-8j) gives 1e-6 and −2e-8.
  std::istringstream in(text.substr(open + 1));
  double re = 0, im = 0;
  in >> re >> im;
  return {re, im};
}

inline std::string after_colon(const std::string& line) { return line.substr(line.find(':') + 1); }

inline PeerCurve read_peer_curve(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  PeerCurve c;
  Setting& s = c.setting;
  double lambda_nm = NAN, bragg_deg = NAN;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != '#') {
      std::istringstream row(line);
      double a, b, d;
      // A row counts only if all three numbers parse, which keeps the vectors equally long.
      if (row >> a >> b >> d) {
        c.dtheta_urad.push_back(a);
        c.diffracted.push_back(b);
        c.transmission.push_back(d);
      }
      continue;
    }
    if (line.rfind("# PyTTE run", 0) == 0) {
      s.thickness_m = json_number(line, "thickness_mm") * 1e-3;
      // The header's angle is the supplement of the asymmetry: 116.22° becomes 63.78°.
      s.asymmetry_rad = (180.0 - json_number(line, "phi_deg")) * std::numbers::pi / 180.0;
      s.poisson_ratio = json_number(line, "nu");
      const double R = json_number(line, "Rx_m");
      // A radius of 0 means flat, so null or "inf", read as NaN, becomes 0.
      s.radius_m = std::isnan(R) ? 0.0 : R;
      s.holding = line.find("\"Ry\": \"inf\"") != std::string::npos ? Holding::held : Holding::free;
      s.polarization = line.find("\"pol\": \"sigma\"") != std::string::npos ? Polarization::s : Polarization::p;
    } else if (line.rfind("# Bragg angle", 0) == 0) {
      bragg_deg = std::stod(after_colon(line));
    } else if (line.rfind("# Wavelength", 0) == 0) {
      lambda_nm = std::stod(after_colon(line));
    } else if (line.rfind("# chi0", 0) == 0) {
      s.chi_0 = python_complex(line);
    } else if (line.rfind("# chih", 0) == 0) {
      s.chi_h = python_complex(line);
    } else if (line.rfind("# chib", 0) == 0) {
      s.chi_hbar = python_complex(line);
    }
  }
  s.wavelength_m = lambda_nm * 1e-9;
  s.bragg_angle_rad = bragg_deg * std::numbers::pi / 180.0;
  // Bragg's law, λ = 2 d sin θ, solved for d.
  s.d_spacing_m = s.wavelength_m / (2.0 * std::sin(s.bragg_angle_rad));
  return c;
}

}  // namespace takagi_taupin::testing
