#include "reflection_model.h"

#include <xraylib.h>

#include <cmath>
#include <memory>
#include <optional>

#include "number_format.h"

namespace crystal_tool {
namespace {

// hc for the Bragg-limit warning only.
constexpr double hc_ev_angstrom = 12398.419843320026;
constexpr double two_pi = 6.283185307179586;
// Cancelled sums keep rounding residues of about 1e-16 per atom; anything this
// far below one atom's weight is a cancellation, not a contribution.
constexpr double cancelled = 1e-12;

struct CrystalFree {
  void operator()(Crystal_Struct* c) const { Crystal_Free(c); }
};
using CrystalHandle = std::unique_ptr<Crystal_Struct, CrystalFree>;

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
  bool uniform = true;
  double total = 0.0;
  for (const Site& s : sites) {
    uniform = uniform && s.occupancy == sites.front().occupancy;
    total += s.occupancy;
  }
  const double count = static_cast<double>(sites.size());
  kind.g_0 = count;
  kind.fract = uniform ? sites.front().occupancy : total / count;
  kind.g = {};
  kind.g_bar = {};
  for (const Site& s : sites) {
    const double weight = uniform || kind.fract == 0.0 ? 1.0 : s.occupancy / kind.fract;
    const double phase = r.h * s.x + r.k * s.y + r.l * s.z;
    const double angle = two_pi * (phase - std::floor(phase));
    const double c = weight * std::cos(angle);
    const double sn = weight * std::sin(angle);
    kind.g.re += c;
    kind.g.im += sn;
    kind.g_bar.re += c;
    kind.g_bar.im -= sn;
  }
  for (double* part : {&kind.g.re, &kind.g.im, &kind.g_bar.re, &kind.g_bar.im})
    if (std::fabs(*part) <= cancelled * count) *part = 0.0;
}

std::optional<double> debye_waller_b(int z, const Request& r, const ElementTables& tables) {
  for (auto it = r.debye_waller.rbegin(); it != r.debye_waller.rend(); ++it)
    if (it->z == z) return it->b;
  const auto found = tables.debye_waller.find(z);
  if (found == tables.debye_waller.end()) return std::nullopt;
  return found->second;
}

std::vector<double> energy_grid(const Request& r) {
  std::vector<double> energy(static_cast<std::size_t>(r.points));
  const double span = r.emax - r.emin;
  const double steps = r.points - 1;
  for (int i = 0; i + 1 < r.points; ++i) energy[static_cast<std::size_t>(i)] = r.emin + span * (i / steps);
  energy.back() = r.emax;
  return energy;
}

// f' and f'' over the grid; xraylib takes keV and gives f'' with the sign
// opposite to the one that makes an absorbing crystal's Im(n) negative.
std::string fill_anomalous(AtomKind& kind, const std::vector<double>& energy) {
  kind.fp.resize(energy.size());
  kind.fpp.resize(energy.size());
  for (std::size_t i = 0; i < energy.size(); ++i) {
    xrl_error* error = nullptr;
    const double kev = energy[i] / 1000.0;
    const double fp = Fi(kind.z, kev, &error);
    if (error == nullptr) {
      const double fii = Fii(kind.z, kev, &error);
      kind.fpp[i] = -fii;
    }
    if (error != nullptr)
      return "xraylib has no f', f'' for " + kind.symbol + " at " + number_text(energy[i]) +
             " eV: " + take_message(error);
    kind.fp[i] = fp;
  }
  return {};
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
  out.volume = crystal->volume > 0.0 ? crystal->volume : Crystal_UnitCellVolume(crystal.get(), &error);
  if (error != nullptr) return R::failure(request.crystal + ": " + take_message(error));
  if (!(out.d_angstrom > 0.0) || !(out.volume > 0.0))
    return R::failure(reflection_name(request) + ": xraylib gives no usable cell");
  out.d_spacing = out.d_angstrom * 1e-8;
  out.rn = electron_radius_cm / (out.volume * 1e-24);

  // One kind per element, in the order the elements first appear.
  std::vector<std::vector<Site>> sites;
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

  const double s2 = 1.0 / (4.0 * out.d_angstrom * out.d_angstrom);  // (sin(theta)/lambda)^2 at Bragg
  out.energy = energy_grid(request);
  for (std::size_t i = 1; i < out.energy.size(); ++i)
    if (!(out.energy[i] > out.energy[i - 1]))
      return R::failure("energy range " + number_text(request.emin) + " to " + number_text(request.emax) +
                        " eV is too narrow for " + std::to_string(request.points) + " distinct points");
  for (std::size_t j = 0; j < out.kinds.size(); ++j) {
    AtomKind& kind = out.kinds[j];
    kind.symbol = symbol_of(kind.z);
    const auto coefficients = tables.form_factors.find(kind.z);
    if (coefficients == tables.form_factors.end())
      return R::failure("no form-factor coefficients for " + kind.symbol + " (Z " + std::to_string(kind.z) + ")");
    kind.f0coeff = coefficients->second;
    const std::optional<double> b = debye_waller_b(kind.z, request, tables);
    if (!b)
      return R::failure("no Debye-Waller B for " + kind.symbol + "; give one with --debye-waller " + kind.symbol +
                        "=B");
    kind.b = *b;
    kind.temper = std::exp(-kind.b * s2);
    fill_geometry(kind, sites[j], request);
    if (std::string fault = fill_anomalous(kind, out.energy); !fault.empty()) return R::failure(fault);
  }

  bool vanishes = true;
  for (const AtomKind& kind : out.kinds)
    vanishes = vanishes && kind.g == records::Complex{} && kind.g_bar == records::Complex{};
  if (vanishes)
    out.warnings.push_back("the structure factor of " + reflection_name(request) +
                           " vanishes: the contributions of its atoms cancel");
  const double bragg_limit = hc_ev_angstrom / (2.0 * out.d_angstrom);
  if (request.emin < bragg_limit)
    out.warnings.push_back(reflection_name(request) + " has no Bragg angle below " +
                           number_text(std::round(bragg_limit)) + " eV, and the table starts at " +
                           number_text(request.emin) + " eV");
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
    xrlFree(list[i]);
  }
  xrlFree(list);
  return names;
}

}  // namespace crystal_tool
