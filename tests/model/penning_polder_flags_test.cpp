// The flags of a Penning–Polder curve: each failure on a setting that shows it,
// and the departure estimate against settings solved in both theories that it
// was not fitted on (fixtures/theory_study/held_out.tsv, made by
// tools/theory_study/analyze.py).
#include "model/penning_polder_flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"

namespace {

const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/model/fixtures/theory_study/";

const model::Crystal& crystal(const std::string& name) {
  static std::map<std::string, model::Crystal> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, model::load_crystal(fixtures + name).value()).first;
  return it->second;
}

model::Derived derived(const std::string& name, double energy_keV, double radius_m, double asymmetry_deg,
                       double thickness_mm, int polarization = 1) {
  return model::derive(crystal(name), {.photon_energy_eV = energy_keV * 1000.0,
                                       .polarization = polarization,
                                       .radius_m = radius_m,
                                       .asymmetry_deg = asymmetry_deg,
                                       .thickness_mm = thickness_mm})
      .value();
}

model::Summary pp_summary(const model::Derived& d) {
  return model::summarize(model::curve_at(d, model::automatic_y_range(d, 601)), d);
}

std::vector<std::string> ids(const std::vector<model::Flag>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags) out.push_back(f.id);
  return out;
}

const model::Flag* find(const std::vector<model::Flag>& flags, std::string_view id) {
  auto it = std::find_if(flags.begin(), flags.end(), [&](const model::Flag& f) { return f.id == id; });
  return it == flags.end() ? nullptr : &*it;
}

struct Case {
  const char* what;
  const char* crystal;
  double energy_keV, radius_m, asymmetry_deg, thickness_mm;
  std::vector<std::string> flags;  // in order
  const char* in_text;             // a piece of the last flag's reason
};

TEST(PenningPolderFlags, EachFailureOnASettingThatShowsIt) {
  namespace id = model::flag_id;
  const std::vector<Case> cases = {
      // The trial's design: the ray-optics width is 1.56 times the plateau, and the peak is just above 1.
      {"strong asymmetry",
       "Si_1_1_1.crystal",
       50,
       24,
       40,
       1,
       {std::string(id::peak_above_1), std::string(id::departs)},
       "ray-optics width"},
      {"mirrored B1",
       "Si_1_1_1.crystal",
       33.169,
       12.98,
       116.22,
       0.7,
       {std::string(id::beta_positive), std::string(id::departs)},
       "BETA > 0"},
      {"negative radius below 90°",
       "Si_1_1_1.crystal",
       33.169,
       -12.98,
       63.78,
       0.7,
       {std::string(id::beta_positive), std::string(id::departs)},
       "BETA > 0"},
      {"flat",
       "Si_1_1_1.crystal",
       60,
       0,
       90,
       0.3,
       {std::string(id::flat_plate), std::string(id::departs)},
       "sees no bending"},
      {"symmetric and bent",
       "Si_1_1_1.crystal",
       60,
       30,
       90,
       1,
       {std::string(id::flat_plate), std::string(id::departs)},
       "sees no bending"},
      {"collapse below RMIN",
       "Si_3_3_3.crystal",
       60,
       5,
       60,
       1,
       {std::string(id::radius_below_rmin), std::string(id::departs)},
       "new wavefields"},
      {"thick and absorbing", "Ge_1_1_1.crystal", 40, 20, 80, 1, {std::string(id::departs)}, "absorption"},
      // B1: FWHM 0.893 of Takagi–Taupin's, score 1.04.
      {"just past the boundary",
       "Si_1_1_1.crystal",
       33.169,
       12.98,
       63.78,
       0.7,
       {std::string(id::departs)},
       "near the boundary, the Penning–Polder"},
      // A held-out point: FWHM 0.950, integral 1.020 of Takagi–Taupin's, score 0.76.
      {"just inside the boundary",
       "Diamond_3_3_3.crystal",
       45.5599,
       297.82,
       80.3508,
       0.6639,
       {std::string(id::near_departure)},
       "within 10 % of Takagi–Taupin's, but only just"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const model::Derived d = derived(c.crystal, c.energy_keV, c.radius_m, c.asymmetry_deg, c.thickness_mm);
    const auto flags = model::penning_polder_flags(d, pp_summary(d));
    EXPECT_EQ(ids(flags), c.flags);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.back().reason.find(c.in_text), std::string::npos) << flags.back().reason;
  }
}

TEST(PenningPolderFlags, ReasonsCarryTheSettingsFigures) {
  const model::Derived d = derived("Si_3_3_3.crystal", 60, 5, 60, 1);
  const auto flags = model::penning_polder_flags(d, pp_summary(d));
  const model::Flag* rmin = find(flags, model::flag_id::radius_below_rmin);
  ASSERT_NE(rmin, nullptr);
  EXPECT_NE(rmin->reason.find("5 m, is below RMIN = 182 m"), std::string::npos) << rmin->reason;

  model::Summary s = pp_summary(d);
  s.peak = 1.0604;
  const auto above = model::penning_polder_flags(d, s);
  const model::Flag* peak = find(above, model::flag_id::peak_above_1);
  ASSERT_NE(peak, nullptr);
  EXPECT_NE(peak->reason.find("1.060, above 1"), std::string::npos) << peak->reason;
  s.peak = 1.0;  // a full reflection is no fault
  const auto full = model::penning_polder_flags(d, s);
  EXPECT_EQ(find(full, model::flag_id::peak_above_1), nullptr);
}

TEST(PenningPolderFlags, APlateBesideTheCurve) {
  namespace id = model::flag_id;
  // Si 111 about [1 −1 0], 80 keV, α 65°, R 47 m, 1.1 mm, free: Penning–Polder's FWHM is 20.11 µrad,
  // the isotropic plate's Takagi–Taupin 21.85, the silicon plate's 24.55 (−18 %).
  const model::Derived d = derived("Si_1_1_1.crystal", 80, 47, 65, 1.1);
  const model::Summary pp = pp_summary(d);
  const model::Plate silicon{.material = "Si", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}};
  EXPECT_EQ(ids(model::penning_polder_flags(d, pp)), std::vector<std::string>{std::string(id::near_departure)});
  const auto flags = model::penning_polder_flags(d, pp, silicon);
  EXPECT_EQ(ids(flags), (std::vector<std::string>{std::string(id::isotropic_plate), std::string(id::departs)}));
  const std::string& isotropic = flags.front().reason;
  for (const char* piece : {"isotropic plate of the setup's Poisson ratio 0.224", "(Plate.poisson_ratio) is 0.0731"})
    EXPECT_NE(isotropic.find(piece), std::string::npos) << isotropic;
  EXPECT_NE(flags.back().reason.find("of the plate given, 25.1 µrad"), std::string::npos) << flags.back().reason;
  EXPECT_GT(model::departure_estimate(d, silicon).ray_urad, 1.1 * model::departure_estimate(d).ray_urad);

  // An isotropic plate held to its form; the setup's own plate says nothing.
  const auto held = model::penning_polder_flags(d, pp, model::Plate{.holding = model::Holding::held});
  const model::Flag* f = find(held, id::isotropic_plate);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->reason.find("not of the plate given, which is held to its form"), std::string::npos) << f->reason;
  EXPECT_EQ(f->reason.find("own ratio"), std::string::npos) << f->reason;
  const auto own = model::penning_polder_flags(d, pp, model::Plate{});
  EXPECT_EQ(ids(own), std::vector<std::string>{std::string(id::near_departure)});
  EXPECT_EQ(own.back().reason.find("plate given"), std::string::npos) << own.back().reason;
  // A plate the setup refuses leaves the departure unknown, not the isotropic plate's.
  const model::Plate wrong{.material = "Ge", .reflection = {1, 1, 1}, .bending_axis = {1, -1, 0}};
  EXPECT_FALSE(model::departure_estimate(d, wrong).known);
}

TEST(PenningPolderFlags, NoneWhereBothTheoriesAgree) {
  // Near symmetric, thin, moderately bent: Penning–Polder within 5 % of Takagi–Taupin
  // (FWHM 0.957, integral 1.022 of its).
  const model::Derived d = derived("Si_1_1_1.crystal", 40, 10, 80, 0.5);
  const model::DepartureEstimate e = model::departure_estimate(d);
  EXPECT_LT(e.score, model::departure_near_low);
  EXPECT_TRUE(model::penning_polder_flags(d, pp_summary(d)).empty());
}

TEST(PenningPolderFlags, NoDepartureCallWhereTakagiTaupinRejectsTheSetting) {
  const model::Setup setup{.photon_energy_eV = 33169.0, .radius_m = 0.0, .asymmetry_deg = 90.0, .thickness_mm = 0.7};
  model::Derived d = model::derive(crystal("Si_1_1_1.crystal"), setup).value();
  d.setup.poisson_ratio = 0.7;  // outside (-1, 0.5]: derive() refuses it too, so it is set afterwards
  EXPECT_FALSE(model::departure_estimate(d).known);
  EXPECT_EQ(ids(model::penning_polder_flags(d, pp_summary(d))),
            std::vector<std::string>{std::string(model::flag_id::flat_plate)});
}

struct HeldOut {
  std::string id, crystal;
  double energy_keV, radius_m, asymmetry_deg, thickness_mm;
  int polarization;
  double pp_fwhm, tt_fwhm, pp_integrated, tt_integrated, score;
  // The Penning–Polder curve's Poisson ratio, and the plate of the Takagi–Taupin one ("-": the
  // isotropic free plate of that ratio).
  double poisson_ratio = 0.224;
  std::string material, reflection, bending_axis;
  double rotation_deg = 0.0;
  std::string holding;
  bool departs() const {
    return std::fabs(pp_fwhm / tt_fwhm - 1.0) > 0.1 || std::fabs(pp_integrated / tt_integrated - 1.0) > 0.1;
  }
  bool has_plate() const { return material != "-"; }
};

template <class T>
std::array<T, 3> triple(const std::string& text) {
  std::array<T, 3> v{};
  char comma = 0;
  std::istringstream f(text);
  f >> v[0] >> comma >> v[1] >> comma >> v[2];
  return v;
}

std::optional<model::Plate> plate_of(const HeldOut& h) {
  if (!h.has_plate()) return std::nullopt;
  model::Plate p{.material = h.material,
                 .reflection = triple<int>(h.reflection),
                 .bending_axis = triple<double>(h.bending_axis),
                 .holding = h.holding == "held" ? model::Holding::held : model::Holding::free};
  p.bending_axis = model::rotated_bending_axis(p, h.rotation_deg).value();
  return p;
}

model::Derived derived(const HeldOut& h) {
  return model::derive(crystal(h.crystal), {.photon_energy_eV = h.energy_keV * 1000.0,
                                            .polarization = h.polarization,
                                            .radius_m = h.radius_m,
                                            .asymmetry_deg = h.asymmetry_deg,
                                            .thickness_mm = h.thickness_mm,
                                            .poisson_ratio = h.poisson_ratio})
      .value();
}

std::vector<HeldOut> held_out() {
  std::ifstream in(fixtures + "held_out.tsv");
  std::string line;
  std::getline(in, line);
  std::vector<HeldOut> rows;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    HeldOut h;
    f >> h.id >> h.crystal >> h.energy_keV >> h.radius_m >> h.asymmetry_deg >> h.thickness_mm >> h.polarization >>
        h.pp_fwhm >> h.tt_fwhm >> h.pp_integrated >> h.tt_integrated >> h.score >> h.poisson_ratio >> h.material >>
        h.reflection >> h.bending_axis >> h.rotation_deg >> h.holding;
    if (f) rows.push_back(h);
  }
  return rows;
}

struct Calls {
  int departing = 0, agreeing = 0, false_alarms = 0, misses = 0, far_misses = 0;
  void add(const HeldOut& h, double score) {
    const bool called = score >= 1.0;
    departing += h.departs();
    agreeing += !h.departs();
    false_alarms += called && !h.departs();
    misses += !called && h.departs();
    far_misses += !called && h.departs() && score < model::departure_near_low;
  }
};

TEST(PenningPolderFlags, DepartureCallOnHeldOutSolvedSettings) {
  const std::vector<HeldOut> rows = held_out();
  ASSERT_GE(rows.size(), 600u);
  // Isotropic free plates; plates of the crystal itself, scored against their own
  // Takagi–Taupin curves, and the same scored as if the plate were isotropic.
  Calls isotropic, plates, plates_as_isotropic;
  for (const HeldOut& h : rows) {
    SCOPED_TRACE(h.id);
    const model::Derived d = derived(h);
    const model::DepartureEstimate e = model::departure_estimate(d, plate_of(h));
    ASSERT_TRUE(e.known);
    // The study computed the same score from the same quantities (inputs kept to 6 digits).
    EXPECT_NEAR(e.score, h.score, 2e-3 * std::max(1.0, h.score));
    (h.has_plate() ? plates : isotropic).add(h, e.score);
    if (h.has_plate()) plates_as_isotropic.add(h, model::departure_estimate(d).score);
  }
  // The study's held-out sets: 1–2 % of the departures missed, most of them near
  // the boundary; about half of the few settings that agree flagged all the same
  // (on this sample: 10 of 363 missed, 1 of them far from the boundary; 20 of 37
  // false alarms).
  ASSERT_GT(isotropic.departing, 0);
  ASSERT_GT(isotropic.agreeing, 0);
  EXPECT_LE(isotropic.misses, 0.04 * isotropic.departing) << isotropic.misses << " of " << isotropic.departing;
  EXPECT_LE(isotropic.far_misses, 0.01 * isotropic.departing) << isotropic.far_misses << " of " << isotropic.departing;
  EXPECT_LE(isotropic.false_alarms, 0.65 * isotropic.agreeing)
      << isotropic.false_alarms << " of " << isotropic.agreeing;
  // Plates: a Penning–Polder curve agrees with the real plate's rarely (1–2 % of the held-out
  // rows; the sample holds every one that does). Against the plate's own ray-optics width the
  // score misses under 1 % of the departures (on this sample 3 of 196, 2 of them far: integrals
  // 1.19 and 1.22 of Takagi–Taupin's), where the isotropic plate's missed 12 of 196; most
  // agreeing rows are flagged all the same (59 of 70).
  ASSERT_GT(plates.departing, 0);
  ASSERT_GE(plates.agreeing, 50);
  EXPECT_LE(plates.misses, 0.02 * plates.departing) << plates.misses << " of " << plates.departing;
  EXPECT_LE(plates.far_misses, 0.015 * plates.departing) << plates.far_misses << " of " << plates.departing;
  EXPECT_GE(plates_as_isotropic.misses, 2 * plates.misses + 3)
      << plates_as_isotropic.misses << " against " << plates.misses;
  EXPECT_LE(plates.false_alarms, 0.9 * plates.agreeing) << plates.false_alarms << " of " << plates.agreeing;
}

TEST(PenningPolderFlags, HeldOutFiguresAreTheLibrarys) {
  // A few of the stored points solved again, of isotropic plates and of plates of the
  // crystal itself: the fixture holds what the library gives.
  const std::vector<HeldOut> rows = held_out();
  ASSERT_FALSE(rows.empty());
  std::vector<const HeldOut*> picked;
  for (bool plate : {false, true}) {
    std::vector<const HeldOut*> of;
    for (const HeldOut& h : rows)
      if (h.has_plate() == plate) of.push_back(&h);
    ASSERT_GE(of.size(), 3u);
    for (std::size_t i = 0; i < of.size(); i += of.size() / 3) picked.push_back(of[i]);
  }
  for (const HeldOut* p : picked) {
    const HeldOut& h = *p;
    SCOPED_TRACE(h.id);
    const model::Derived d = derived(h);
    const model::Summary pp = pp_summary(d);
    EXPECT_NEAR(pp.integrated_urad, h.pp_integrated, 1e-3 * h.pp_integrated);
    const model::TakagiTaupinOptions options{.plate = plate_of(h)};
    const auto theta = model::takagi_taupin_range(d, 601, options).value();
    const model::Summary tt = model::summarize(model::takagi_taupin_curve(d, theta, options).value(), d);
    // The study integrated the points alone, before the summary added the tails beyond them.
    EXPECT_NEAR(tt.integrated_urad - tt.tails_urad, h.tt_integrated, 5e-3 * h.tt_integrated);
    EXPECT_NEAR(tt.fwhm_urad, h.tt_fwhm, 1e-2 * h.tt_fwhm);
  }
}

}  // namespace
