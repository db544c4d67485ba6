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
  const char* formula;  // for xraylib's refraction index, occupancies included; none for mixed sites
  double b;             // one B [A^2] for every element, so that one Debye-Waller factor fits all
};

// Mixed sites and partial occupancy (LaB6, muscovite) check how occupancy is
// folded into the file.
const Case cases[] = {
    {"Si", 1, 1, 1, "Si", 0.46},     {"Si", 3, 3, 3, "Si", 0.46},         {"Ge", 2, 2, 0, "Ge", 0.57},
    {"Diamond", 1, 1, 1, "C", 0.15}, {"LaB6", 1, 1, 0, "La0.984B6", 0.4}, {"Muscovite", 0, 0, 6, nullptr, 0.7},
};
const double energies[] = {8048.0, 17479.0, 33169.0};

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

std::string overrides(const Crystal_Struct& crystal, double b) {
  std::vector<int> seen;
  std::string words;
  for (int n = 0; n < crystal.n_atom; ++n) {
    const int z = crystal.atom[n].Zatom;
    if (std::find(seen.begin(), seen.end(), z) != seen.end()) continue;
    seen.push_back(z);
    char* symbol = AtomicNumberToSymbol(z, nullptr);
    std::ostringstream word;
    word << symbol << '=' << b;
    words += word.str() + ' ';
    xrlFree(symbol);
  }
  return words;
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
  for (const Case& c : cases) {
    const std::unique_ptr<Crystal_Struct, void (*)(Crystal_Struct*)> crystal(
        Crystal_GetCrystal(c.crystal, nullptr, nullptr), Crystal_Free);
    ASSERT_NE(crystal, nullptr) << c.crystal;
    const std::string path = (dir / "case.crystal").string();
    std::istringstream words(std::string(c.crystal) + " " + std::to_string(c.h) + " " + std::to_string(c.k) + " " +
                             std::to_string(c.l) + " --emin 7000 --emax 40000 -o " + path + " --debye-waller " +
                             overrides(*crystal, c.b));
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    std::ostringstream out, err;
    ASSERT_EQ(crystal_tool::run_command(args, out, err), crystal_tool::status_ok) << err.str();

    Outputs o;
    const structure::FileName name = padded(path);
    ASSERT_NO_THROW((void)call(-1, name, 0.0, 0.0, o)) << c.crystal;

    // Independent of the file: the cell, the density and the Debye-Waller factor.
    const double d = Crystal_dSpacing(crystal.get(), c.h, c.k, c.l, nullptr);
    double cell_mass = 0.0;  // g/mol
    for (int n = 0; n < crystal->n_atom; ++n)
      cell_mass += crystal->atom[n].fraction * AtomicWeight(crystal->atom[n].Zatom, nullptr);
    const double volume_cm3 = crystal->volume * 1e-24;
    const double density = cell_mass / avogadro / volume_cm3;
    const double debye = std::exp(-c.b / (4.0 * d * d));

    for (const double energy : energies) {
      SCOPED_TRACE(std::string(c.crystal) + " " + std::to_string(c.h) + std::to_string(c.k) + std::to_string(c.l) +
                   " at " + std::to_string(energy) + " eV");
      const double kev = energy / 1000.0;
      const double theta = std::asin((toangs / energy) / (2.0 * o.D_SPACING * 1e8));
      ASSERT_TRUE(call(0, name, energy, theta, o));

      const xrlComplex ref_f_h = Crystal_F_H_StructureFactor(crystal.get(), kev, c.h, c.k, c.l, debye, 1.0, nullptr);
      const double ratio_f_h = std::hypot(o.F_H.re, o.F_H.im) / std::hypot(ref_f_h.re, ref_f_h.im);
      EXPECT_NEAR(ratio_f_h, 1.0, 0.01);
      f_h.see(ratio_f_h);
      // xraylib sums exp(+2 pi i H.r) as the file's g does, so the phases must agree too.
      const xrlComplex ref_f_hbar =
          Crystal_F_H_StructureFactor(crystal.get(), kev, -c.h, -c.k, -c.l, debye, 1.0, nullptr);
      EXPECT_LT(std::hypot(o.F_H.re - ref_f_h.re, o.F_H.im - ref_f_h.im), 0.01 * std::hypot(ref_f_h.re, ref_f_h.im));
      EXPECT_LT(std::hypot(o.F_HBAR.re - ref_f_hbar.re, o.F_HBAR.im - ref_f_hbar.im),
                0.01 * std::hypot(ref_f_hbar.re, ref_f_hbar.im));

      double cell_cross_section = 0.0;  // photoabsorption of one cell, cm^2
      for (int n = 0; n < crystal->n_atom; ++n) {
        const int z = crystal->atom[n].Zatom;
        cell_cross_section +=
            crystal->atom[n].fraction * AtomicWeight(z, nullptr) * CS_Photo(z, kev, nullptr) / avogadro;
      }
      const double ref_mu = cell_cross_section / volume_cm3;
      const double r_lam0 = 0.00012398418757279405 / energy;
      const double absorp = (6.283185307179586 * -2.0) * o.REFRAC.im / r_lam0;
      EXPECT_NEAR(absorp / ref_mu, 1.0, 0.01);
      mu.see(absorp / ref_mu);

      if (c.formula != nullptr) {
        const double ref_delta = 1.0 - Refractive_Index_Re(c.formula, kev, density, nullptr);
        const double ratio_delta = (1.0 - o.REFRAC.re) / ref_delta;
        EXPECT_NEAR(ratio_delta, 1.0, 0.005);
        delta.see(ratio_delta);
      }
    }
  }
  std::cout << std::setprecision(8) << "worst ratios to xraylib: |F_H| " << f_h.ratio << ", delta " << delta.ratio
            << ", absorption " << mu.ratio << "\n";
}

}  // namespace
