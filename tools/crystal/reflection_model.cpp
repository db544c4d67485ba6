/*
 * Gathers the numbers that describe one reflection of a crystal: cell, energy grid and, per
 * element, geometrical factors, form factor, temperature factor and f', f''. build_reflection
 * takes the structure from xraylib, groups its atoms by element and lays out the grid before the
 * elements are filled in, because f' and f'' are stored per grid energy. Once all elements are
 * complete it looks at their sums to refuse or warn about cancelled and weak reflections. Failures
 * of xraylib come back as error objects that this code frees, and they end up as text in the
 * Result.
 */
#include "reflection_model.h"

#include <xraylib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "debye_waller_choice.h"
#include "energy_grid.h"
#include "number_format.h"

namespace crystal_tool {
namespace {

// CODATA 2018.
constexpr double hc_ev_angstrom = 12398.419843320026;
// Angstrom to cm, to go with cross-sections in cm^2 and the electron radius in cm.
constexpr double hc_ev_cm = hc_ev_angstrom * 1e-8;
constexpr double avogadro = 6.02214076e23;
constexpr double two_pi = 6.283185307179586;
// Cancelled sums keep rounding residues of about 1e-16 per atom; anything this
// far below one atom's weight is a cancellation, not a contribution.
constexpr double cancelled = 1e-12;

// Lets a unique_ptr own the xraylib structure, so each early return in build_reflection frees it.
struct CrystalFree {
  void operator()(Crystal_Struct* c) const { Crystal_Free(c); }
};
using CrystalHandle = std::unique_ptr<Crystal_Struct, CrystalFree>;

// Consumes the error, which must not be null: the text is copied first, then the object is freed
// and may not be used again.
std::string take_message(xrl_error* error) {
  std::string message = error->message != nullptr ? error->message : "unexplained failure";
  xrl_error_free(error);
  return message;
}

std::string symbol_of(int z) {
  xrl_error* error = nullptr;
  char* symbol = AtomicNumberToSymbol(z, &error);
  if (error != nullptr) {
    xrl_error_free(error);
    return "Z=" + std::to_string(z);
  }
  std::string s = symbol;
  // The string belongs to xraylib's allocator; s already holds its own copy.
  xrlFree(symbol);
  return s;
}

std::string reflection_name(const Request& r) {
  return r.crystal + "(" + std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l) + ")";
}

struct Site {
  double occupancy, x, y, z;
};

// Geometrical factors and occupancy of one element from its sites.
void fill_geometry(AtomKind& kind, const std::vector<Site>& sites, const Request& r) {
  // sites must hold at least one entry, since front() is read below. build_reflection ensures it
  // by adding an element's list together with its first atom.
  bool uniform = true;
  double total = 0.0;
  for (const Site& s : sites) {
    uniform = uniform && s.occupancy == sites.front().occupancy;
    total += s.occupancy;
  }
  const double count = static_cast<double>(sites.size());
  kind.g_0 = count;
  // Equal occupancies are kept exactly as given, free of the rounding of a mean. Mixed ones are
  // averaged: 1 and 0.5 give fract 0.75, and g_0 times fract is still the total of 1.5.
  kind.fract = uniform ? sites.front().occupancy : total / count;
  kind.g = {};
  kind.g_bar = {};
  for (const Site& s : sites) {
    // Makes up for the averaging, so that fract times weight is the site's own occupancy: 0.5 /
    // 0.75 = 0.667, and 0.75 * 0.667 = 0.5.
    const double weight = uniform || kind.fract == 0.0 ? 1.0 : s.occupancy / kind.fract;
    const double phase = r.h * s.x + r.k * s.y + r.l * s.z;
    // Whole turns are dropped before the multiplication, so a phase of 3 gives angle 0 and an
    // exact cosine of 1. floor also brings negative phases into the range from 0 to 1.
    const double angle = two_pi * (phase - std::floor(phase));
    const double c = weight * std::cos(angle);
    const double sn = weight * std::sin(angle);
    kind.g.re += c;
    kind.g.im += sn;
    // g_bar is the sum for the opposite reflection -h -k -l, which is the complex conjugate of g
    // because the weights are real.
    kind.g_bar.re += c;
    kind.g_bar.im -= sn;
  }
  // Sets residues to exactly zero, which the test for a forbidden reflection relies on. The limit
  // grows with the number of sites: 8e-12 for 8 of them.
  for (double* part : {&kind.g.re, &kind.g.im, &kind.g_bar.re, &kind.g_bar.im})
    if (std::fabs(*part) <= cancelled * count) *part = 0.0;
}

// f' from xraylib; f'' from the cross-section by the optical theorem,
// f'' = E sigma / (2 hc r_e) with sigma per atom, so that the absorption
// bendoscope derives from the file is xraylib's cross-section on both sides
// of every edge. xraylib takes keV and gives cm^2/g.
std::string fill_anomalous(AtomKind& kind, const std::vector<double>& energy, Absorption absorption) {
  kind.fp.resize(energy.size());
  kind.fpp.resize(energy.size());
  xrl_error* error = nullptr;
  // Grams per mole over atoms per mole. If the weight lookup fails, the loop is skipped and the
  // error is reported after it.
  const double grams_per_atom = AtomicWeight(kind.z, &error) / avogadro;
  for (std::size_t i = 0; i < energy.size() && error == nullptr; ++i) {
    const double kev = energy[i] / 1000.0;
    const double fp = Fi(kind.z, kev, &error);
    // Each call is made only while error is still null, so the first failure is the one whose
    // message is reported.
    double cross_section = error == nullptr ? CS_Photo(kind.z, kev, &error) : 0.0;
    if (absorption == Absorption::photo_compton && error == nullptr) cross_section += CS_Compt(kind.z, kev, &error);
    if (error != nullptr)
      return "xraylib has no f', f'' for " + kind.symbol + " at " + number_text(energy[i]) +
             " eV: " + take_message(error);
    kind.fp[i] = fp;
    // cm^2/g times grams per atom is cm^2 per atom; eV times cm^2 over eV cm times cm leaves f''
    // without a unit.
    kind.fpp[i] = energy[i] * (cross_section * grams_per_atom) / (2.0 * hc_ev_cm * electron_radius_cm);
  }
  if (error != nullptr) return "xraylib has no atomic weight of " + kind.symbol + ": " + take_message(error);
  return {};
}

// Sum of five Gaussians in s2 plus a constant. In the array c[0] to c[4] are the amplitudes, c[5]
// the constant and c[6] to c[10] the exponents, so amplitude i pairs with exponent 6 + i.
double form_factor(const FormFactor& c, double s2) {
  double f = c[5];
  for (int i = 0; i < 5; ++i) f += c[i] * std::exp(-c[6 + i] * s2);
  return f;
}

// The smallest |F_H| / |F_0| over the grid, each atom with its own
// temperature factor.
double weakest_ratio(const Reflection& r, double s2) {
  double weakest = INFINITY;
  for (std::size_t i = 0; i < r.energy.size(); ++i) {
    records::Complex f_h{}, f_0{};
    for (const AtomKind& k : r.kinds) {
      const double f_re = form_factor(k.f0coeff, s2) + k.fp[i];
      // The temperature factor goes into F_H alone; the forward sum below has none, because it is
      // 1 at zero scattering angle.
      const double w = k.fract * k.temper;
      // Real part of (g.re + i g.im)(f_re + i f''); the next line is the imaginary part.
      f_h.re += w * (k.g.re * f_re - k.g.im * k.fpp[i]);
      f_h.im += w * (k.g.re * k.fpp[i] + k.g.im * f_re);
      // In the forward direction all sites scatter in phase, so the geometrical factor is g_0 and
      // the form factor is the full electron count Z.
      f_0.re += k.fract * k.g_0 * (k.z + k.fp[i]);
      f_0.im += k.fract * k.g_0 * k.fpp[i];
    }
    weakest = std::min(weakest, std::hypot(f_h.re, f_h.im) / std::hypot(f_0.re, f_0.im));
  }
  return weakest;
}

std::string ratio_text(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", ratio);
  return text;
}

}  // namespace

Result<Reflection> build_reflection(const Request& request, const ElementTables& tables) {
  using R = Result<Reflection>;
  xrl_error* error = nullptr;
  CrystalHandle crystal(Crystal_GetCrystal(request.crystal.c_str(), nullptr, &error));
  if (!crystal) {
    if (error != nullptr) xrl_error_free(error);
    return R::failure("unknown crystal \"" + request.crystal + "\" (bendoscope-crystal --list names the known ones)");
  }
  Reflection out;
  out.crystal = request.crystal;
  out.h = request.h;
  out.k = request.k;
  out.l = request.l;
  out.d_angstrom = Crystal_dSpacing(crystal.get(), request.h, request.k, request.l, &error);
  if (error != nullptr) return R::failure(reflection_name(request) + ": " + take_message(error));
  // Uses the volume stored with the structure and computes one only if that is not positive.
  out.volume = crystal->volume > 0.0 ? crystal->volume : Crystal_UnitCellVolume(crystal.get(), &error);
  if (error != nullptr) return R::failure(request.crystal + ": " + take_message(error));
  if (!(out.d_angstrom > 0.0) || !(out.volume > 0.0))
    return R::failure(reflection_name(request) + ": xraylib gives no usable cell");
  out.d_spacing = out.d_angstrom * 1e-8;
  // Classical electron radius over cell volume; 1e-24 turns cubic Angstrom into cm^3, so rn is in
  // cm^-2.
  out.rn = electron_radius_cm / (out.volume * 1e-24);

  // One kind per element, in the order the elements first appear.
  std::vector<std::vector<Site>> sites;
  // sites runs parallel to out.kinds: entry j of both belongs to the same element, and both grow
  // together.
  for (int n = 0; n < crystal->n_atom; ++n) {
    const Crystal_Atom& atom = crystal->atom[n];
    std::size_t j = 0;
    while (j < out.kinds.size() && out.kinds[j].z != atom.Zatom) ++j;
    if (j == out.kinds.size()) {
      out.kinds.emplace_back().z = atom.Zatom;
      sites.emplace_back();
    }
    sites[j].push_back({atom.fraction, atom.x, atom.y, atom.z});
  }
  if (out.kinds.empty()) return R::failure(request.crystal + ": xraylib lists no atoms");

  // Bragg's law gives sin(theta)/lambda = 1/(2d), the same at all energies, so one s2 serves the
  // whole grid. For d = 2 Angstrom it is 0.0625.
  const double s2 = 1.0 / (4.0 * out.d_angstrom * out.d_angstrom);  // (sin(theta)/lambda)^2 at Bragg
  std::vector<int> elements;
  for (const AtomKind& kind : out.kinds) elements.push_back(kind.z);
  Result<std::vector<double>> energy = energy_grid(request, elements);
  if (!energy) return R::failure(energy.error);
  out.energy = std::move(*energy.value);
  std::string unsourced, unsourced_overrides;
  for (std::size_t j = 0; j < out.kinds.size(); ++j) {
    AtomKind& kind = out.kinds[j];
    kind.symbol = symbol_of(kind.z);
    const auto coefficients = tables.form_factors.find(kind.z);
    if (coefficients == tables.form_factors.end())
      return R::failure("no form-factor coefficients for " + kind.symbol + " (Z " + std::to_string(kind.z) + ")");
    kind.f0coeff = coefficients->second;
    const std::optional<DebyeWallerChoice> b =
        choose_debye_waller(request.crystal, kind.z, kind.symbol, request.debye_waller, tables.debye_waller);
    if (!b) {
      unsourced += (unsourced.empty() ? "" : ", ") + kind.symbol;
      unsourced_overrides += " " + kind.symbol + "=B";
      // Goes on to the next element so that the message can name all that lack a value, with the
      // options to add. This kind stays incomplete, but the function returns before anything reads
      // it.
      continue;
    }
    if (!b->note.empty()) out.notes.push_back(b->note);
    kind.b = b->b;
    // The same as exp(-B/(4 d^2)): with B = 0.5 and d = 2 Angstrom, exp(-0.03125) = 0.969.
    kind.temper = std::exp(-kind.b * s2);
    fill_geometry(kind, sites[j], request);
    if (std::string fault = fill_anomalous(kind, out.energy, request.absorption); !fault.empty())
      return R::failure(fault);
  }
  if (!unsourced.empty())
    return R::failure("no Debye-Waller B is known for " + unsourced + " in " + request.crystal +
                      ", nor in an elemental crystal; give one with --debye-waller" + unsourced_overrides);

  // Compares with exact zero, which works because fill_geometry has cleared the rounding residues.
  // Each element must cancel by itself; a near balance between different elements is left to the
  // ratio test below.
  bool vanishes = true;
  for (const AtomKind& kind : out.kinds)
    vanishes = vanishes && kind.g == records::Complex{} && kind.g_bar == records::Complex{};
  if (vanishes && !request.allow_forbidden)
    return R::failure(reflection_name(request) +
                      " is forbidden: the contributions of its atoms cancel, so its structure factor is zero and "
                      "bendoscope can compute no curve for it (--allow-forbidden writes the file anyway)");
  if (vanishes) {
    out.warnings.push_back("the structure factor of " + reflection_name(request) +
                           " vanishes: the contributions of its atoms cancel");
  } else if (const double ratio = weakest_ratio(out, s2); ratio < nearly_forbidden) {
    out.warnings.push_back(reflection_name(request) + " is nearly forbidden: |F_H|/|F_0| = " + ratio_text(ratio) +
                           " (below " + ratio_text(nearly_forbidden) +
                           "); its curve is narrow and weak, and rounding may dominate it");
  }
  // The photon energy at which lambda = 2d and the Bragg angle reaches 90 degrees; longer waves
  // cannot be reflected. For d = 2 Angstrom it is about 3100 eV. The file is still written, with a
  // warning.
  const double bragg_limit = hc_ev_angstrom / (2.0 * out.d_angstrom);
  if (request.emin < bragg_limit)
    out.warnings.push_back(reflection_name(request) + " has no Bragg angle below " +
                           number_text(std::round(bragg_limit)) + " eV, and the table starts at " +
                           number_text(request.emin) + " eV");
  // An override for an element the crystal lacks changes nothing in the result, so it earns a
  // warning, not a failure. It often means a mistyped symbol.
  for (const DebyeWallerOverride& o : request.debye_waller) {
    bool present = false;
    for (const AtomKind& kind : out.kinds) present = present || kind.z == o.z;
    if (!present) out.warnings.push_back("--debye-waller " + o.symbol + ": " + request.crystal + " has no " + o.symbol);
  }
  return {std::move(out), {}};
}

std::vector<std::string> known_crystals() {
  int count = 0;
  char** list = Crystal_GetCrystalsList(nullptr, &count, nullptr);
  std::vector<std::string> names;
  if (list == nullptr) return names;
  for (int i = 0; i < count; ++i) {
    names.emplace_back(list[i]);
    // Each name is a separate allocation and is freed after its copy is made; the array itself
    // goes last.
    xrlFree(list[i]);
  }
  xrlFree(list);
  return names;
}

}  // namespace crystal_tool
