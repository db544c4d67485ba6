// Files written by bendoscope-crystal, read back by crystal_fh, against
// xraylib's own structure factor, refraction index and photoabsorption.
#include <gtest/gtest.h>
#include <xraylib.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "debye_waller_choice.h"
#include "options.h"
#include "records/channels.h"
#include "records/termination.h"
#include "structure/crystal_fh.h"
#include "support/child_process.h"

namespace {

using records::Complex;

constexpr double avogadro = 6.02214076e23;
constexpr double toangs = 12398.418757279404;  // hc [eV A], as crystal_fh uses it

struct Case {
  const char* crystal;
  int h, k, l;
  const char* formula;    // for xraylib's refraction index, occupancies included; none for mixed sites
  const char* overrides;  // B [A^2] for the elements that have no sourced value
  // bendoscope applies the g_0-weighted geometric mean of the temperature
  // factors to the whole cell; where the elements' B differ much and their
  // contributions partly cancel, that is not the per-atom sum.
  double f_h_tolerance = 0.01;
};

// Mixed sites and partial occupancy (LaB6, muscovite) check how occupancy is
// folded into the file; GaAs, InSb and quartz how each element's own
// temperature factor is applied.
const Case cases[] = {
    {"Si", 1, 1, 1, "Si", ""},
    {"Si", 3, 3, 3, "Si", ""},
    {"Ge", 2, 2, 0, "Ge", ""},
    {"Ge", 1, 1, 1, "Ge", ""},
    {"Diamond", 1, 1, 1, "C", ""},
    {"GaAs", 1, 1, 1, "GaAs", ""},
    {"InSb", 1, 1, 1, "InSb", ""},
    {"AlphaQuartz", 1, 0, 1, "SiO2", ""},
    {"LaB6", 1, 1, 0, "La0.984B6", "B=0.4"},
    {"Muscovite", 0, 0, 6, nullptr, "H=3.0", 0.015},  // 1.2 % below from the mean factor
};
const double energies[] = {8000.0, 8048.0, 17479.0, 20000.0, 33169.0, 60000.0};

struct Outputs {
  Complex F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC;
  double RN = -1.0;
  double D_SPACING = 0.0;
};

bool call(std::int32_t flag, const structure::FileName& name, double energy, double theta, Outputs& o) {
  return structure::crystal_fh(flag, name, energy, theta, o.F_H, o.F_HBAR, o.F_0, o.PSI_H, o.PSI_HBAR, o.PSI_0,
                               o.REFRAC, o.RN, o.D_SPACING);
}

structure::FileName padded(const std::string& path) {
  structure::FileName name;
  name.fill(' ');
  path.copy(name.data(), name.size());
  return name;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

using CrystalHandle = std::unique_ptr<Crystal_Struct, void (*)(Crystal_Struct*)>;

CrystalHandle crystal_named(const char* name) { return {Crystal_GetCrystal(name, nullptr, nullptr), Crystal_Free}; }

// xraylib's structure factor takes one temperature factor for the whole cell,
// so the reference sums it element by element, each over only its own atoms
// with its own exp(-B/(4d^2)).
xrlComplex per_atom_structure_factor(const Crystal_Struct& crystal, double kev, int h, int k, int l, double d,
                                     const crystal_tool::Request& request) {
  xrlComplex sum{0.0, 0.0};
  std::vector<int> done;
  for (int n = 0; n < crystal.n_atom; ++n) {
    const int z = crystal.atom[n].Zatom;
    if (std::find(done.begin(), done.end(), z) != done.end()) continue;
    done.push_back(z);
    std::vector<Crystal_Atom> atoms;
    for (int m = 0; m < crystal.n_atom; ++m)
      if (crystal.atom[m].Zatom == z) atoms.push_back(crystal.atom[m]);
    Crystal_Struct part = crystal;
    part.n_atom = static_cast<int>(atoms.size());
    part.atom = atoms.data();
    char* symbol = AtomicNumberToSymbol(z, nullptr);
    const auto b = crystal_tool::choose_debye_waller(crystal.name, z, symbol, request.debye_waller,
                                                     crystal_tool::shipped_tables().debye_waller);
    xrlFree(symbol);
    EXPECT_TRUE(b.has_value()) << crystal.name << " Z " << z;
    const double debye = std::exp(-(b ? b->b : 0.0) / (4.0 * d * d));
    const xrlComplex f = Crystal_F_H_StructureFactor(&part, kev, h, k, l, debye, 1.0, nullptr);
    sum.re += f.re;
    sum.im += f.im;
  }
  return sum;
}

// Linear absorption from the file: 4 pi beta / lambda, as the program forms it.
double file_absorption(const Outputs& o, double energy) {
  const double r_lam0 = 0.00012398418757279405 / energy;
  return (6.283185307179586 * -2.0) * o.REFRAC.im / r_lam0;
}

// xraylib's attenuation of the cell, cm^-1: photoabsorption, with Compton added on request.
double reference_absorption(const Crystal_Struct& crystal, double kev, bool with_compton) {
  double cell_cross_section = 0.0;  // cm^2
  for (int n = 0; n < crystal.n_atom; ++n) {
    const int z = crystal.atom[n].Zatom;
    const double per_gram = CS_Photo(z, kev, nullptr) + (with_compton ? CS_Compt(z, kev, nullptr) : 0.0);
    cell_cross_section += crystal.atom[n].fraction * AtomicWeight(z, nullptr) * per_gram / avogadro;
  }
  return cell_cross_section / (crystal.volume * 1e-24);
}

struct Worst {
  double ratio = 1.0;
  void see(double r) {
    if (std::fabs(r - 1.0) > std::fabs(ratio - 1.0)) ratio = r;
  }
};

class CrystalValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    records::set_exit_hook([](int status) { throw records::RunEnded{status}; });
  }
  void TearDown() override { records::close(25); }
  testing_support::TempDir dir;
};

TEST_F(CrystalValidation, StructureFactorRefractionAndAbsorptionAgreeWithXraylib) {
  Worst f_h, delta, mu;
  std::ostringstream table;
  table << "crystal hkl E[keV] |F_H| file, xraylib, ratio; mu[1/cm] file, xraylib, ratio\n" << std::setprecision(5);
  for (const Case& c : cases) {
    const CrystalHandle crystal = crystal_named(c.crystal);
    ASSERT_NE(crystal, nullptr) << c.crystal;
    const std::string path = (dir / "case.crystal").string();
    const std::string hkl = std::to_string(c.h) + " " + std::to_string(c.k) + " " + std::to_string(c.l);
    const std::vector<std::string> args =
        words_of(std::string(c.crystal) + " " + hkl + " --emin 7000 --emax 61000 -o " + path +
                 (*c.overrides != '\0' ? " --debye-waller " : "") + c.overrides);
    std::ostringstream out, err;
    ASSERT_EQ(crystal_tool::run_command(args, out, err), crystal_tool::status_ok) << err.str();
    const crystal_tool::Result<crystal_tool::Command> command = crystal_tool::parse_command_line(args);
    ASSERT_TRUE(command);

    Outputs o;
    const structure::FileName name = padded(path);
    ASSERT_NO_THROW((void)call(-1, name, 0.0, 0.0, o)) << c.crystal;

    // Independent of the file: the cell and the density.
    const double d = Crystal_dSpacing(crystal.get(), c.h, c.k, c.l, nullptr);
    double cell_mass = 0.0;  // g/mol
    for (int n = 0; n < crystal->n_atom; ++n)
      cell_mass += crystal->atom[n].fraction * AtomicWeight(crystal->atom[n].Zatom, nullptr);
    const double density = cell_mass / avogadro / (crystal->volume * 1e-24);

    for (const double energy : energies) {
      SCOPED_TRACE(std::string(c.crystal) + " " + hkl + " at " + std::to_string(energy) + " eV");
      const double kev = energy / 1000.0;
      const double theta = std::asin((toangs / energy) / (2.0 * o.D_SPACING * 1e8));
      ASSERT_TRUE(call(0, name, energy, theta, o));

      const xrlComplex ref_f_h = per_atom_structure_factor(*crystal, kev, c.h, c.k, c.l, d, command.value->request);
      const double ratio_f_h = std::hypot(o.F_H.re, o.F_H.im) / std::hypot(ref_f_h.re, ref_f_h.im);
      EXPECT_NEAR(ratio_f_h, 1.0, c.f_h_tolerance);
      f_h.see(ratio_f_h);
      // xraylib sums exp(+2 pi i H.r) as the file's g does, so the phases must agree too.
      const xrlComplex ref_f_hbar =
          per_atom_structure_factor(*crystal, kev, -c.h, -c.k, -c.l, d, command.value->request);
      EXPECT_LT(std::hypot(o.F_H.re - ref_f_h.re, o.F_H.im - ref_f_h.im),
                c.f_h_tolerance * std::hypot(ref_f_h.re, ref_f_h.im));
      EXPECT_LT(std::hypot(o.F_HBAR.re - ref_f_hbar.re, o.F_HBAR.im - ref_f_hbar.im),
                c.f_h_tolerance * std::hypot(ref_f_hbar.re, ref_f_hbar.im));

      const double ref_mu = reference_absorption(*crystal, kev, false);
      const double absorp = file_absorption(o, energy);
      EXPECT_NEAR(absorp / ref_mu, 1.0, 0.001);
      mu.see(absorp / ref_mu);

      if (c.formula != nullptr) {
        const double ref_delta = 1.0 - Refractive_Index_Re(c.formula, kev, density, nullptr);
        const double ratio_delta = (1.0 - o.REFRAC.re) / ref_delta;
        EXPECT_NEAR(ratio_delta, 1.0, 0.005);
        delta.see(ratio_delta);
      }
      if (energy == 8000.0 || energy == 20000.0 || energy == 60000.0)
        table << c.crystal << ' ' << c.h << c.k << c.l << ' ' << kev << "  " << std::hypot(o.F_H.re, o.F_H.im) << ' '
              << std::hypot(ref_f_h.re, ref_f_h.im) << ' ' << ratio_f_h << "  " << absorp << ' ' << ref_mu << ' '
              << absorp / ref_mu << '\n';
    }
  }
  std::cout << table.str() << std::setprecision(8) << "worst ratios to xraylib: |F_H| " << f_h.ratio << ", delta "
            << delta.ratio << ", absorption " << mu.ratio << "\n";
}

// The absorption edge is where f'' from a smooth fit and f'' from the
// cross-section part ways (Ge just below K: 583 against 143.5 cm^-1): the
// file must follow the cross-section on both sides, close to the jump and
// 50 eV away, and with Compton added when asked.
TEST_F(CrystalValidation, AbsorptionFollowsTheCrossSectionAcrossEdges) {
  struct EdgeCase {
    const char* crystal;
    int z;
    const char* range;
    const char* absorption;
  };
  const EdgeCase edge_cases[] = {
      {"Ge", 32, "--emin 10000 --emax 12500", "photo"},
      {"Ge", 32, "--emin 5000 --emax 100000", "photo"},  // the default grid, 95 eV apart
      {"Si", 14, "--emin 1500 --emax 2500", "photo"},
      {"Si", 14, "--emin 1500 --emax 2500", "photo+compton"},
  };
  for (const EdgeCase& c : edge_cases) {
    const std::string path = (dir / "edge.crystal").string();
    std::ostringstream out, err;
    ASSERT_EQ(crystal_tool::run_command(words_of(std::string(c.crystal) + " 1 1 1 " + c.range + " --absorption " +
                                                 c.absorption + " -o " + path),
                                        out, err),
              crystal_tool::status_ok)
        << err.str();
    Outputs o;
    ASSERT_NO_THROW((void)call(-1, padded(path), 0.0, 0.0, o));
    const CrystalHandle crystal = crystal_named(c.crystal);
    const double edge = EdgeEnergy(c.z, K_SHELL, nullptr) * 1000.0;
    const bool with_compton = std::string(c.absorption) == "photo+compton";
    // xraylib's jump sits within 0.2 eV of its edge energy.
    for (const double offset : {-50.0, -0.5, 0.5, 50.0}) {
      SCOPED_TRACE(std::string(c.crystal) + " K edge " + std::to_string(offset) + " eV, " + c.range + " " +
                   c.absorption);
      const double energy = edge + offset;
      ASSERT_TRUE(call(0, padded(path), energy, 0.0, o));
      const double ref = reference_absorption(*crystal, energy / 1000.0, with_compton);
      EXPECT_NEAR(file_absorption(o, energy) / ref, 1.0, 1e-3) << file_absorption(o, energy) << " against " << ref;
    }
  }
}

}  // namespace
