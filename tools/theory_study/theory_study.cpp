// Solves settings in both theories and writes, per setting, the quantities a scan
// knows without solving Takagi–Taupin beside both theories' summaries: the data of
// the Penning–Polder departure study (tools/theory_study/README.md).
//
//   theory-study CRYSTAL_DIR SETTINGS.tsv [--points N] [--threads N] > solved.tsv
//
// SETTINGS.tsv: a header line, then one setting a line, tab-separated:
//   id  crystal  energy_keV  radius_m  asymmetry_deg  thickness_mm  polarization
//   [material  reflection  bending_axis  rotation_deg  holding]
// with `crystal` a file name in CRYSTAL_DIR and polarization 1 (σ), 2 (π) or 3. The
// optional five give a plate: a table crystal, h,k,l, u,v,w (turned by rotation_deg
// about the reflection), free or held; "-" for the material, or none of them, is the
// isotropic free plate of ν 0.224. Rows go out in the order given; a plate setting
// gives two, both against the Takagi–Taupin curve of the plate: the Penning–Polder
// curve with the setup's ν 0.224, as a user would run it, and (id with "-nu") with
// the plate's own free-plate ratio, to six digits.
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/penning_polder_flags.h"
#include "requests/requests.h"
#include "takagi_taupin/automatic_range.h"
#include "takagi_taupin/worker_pool.h"

namespace {

struct Input {
  std::string id, crystal;
  double energy_keV = 0, radius_m = 0, asymmetry_deg = 0, thickness_mm = 0;
  int polarization = 1;
  std::string material = "-", reflection = "-", bending_axis = "-", holding = "-";
  double rotation_deg = 0;
  bool has_plate() const { return material != "-"; }
};

template <class T>
std::array<T, 3> triple(const std::string& text) {
  std::array<T, 3> v{};
  std::istringstream f(text);
  char comma = 0;
  if (!(f >> v[0] >> comma >> v[1] >> comma >> v[2])) throw std::runtime_error("bad triple: " + text);
  return v;
}

model::Plate plate_of(const Input& in) {
  model::Plate p{.material = in.material,
                 .reflection = triple<int>(in.reflection),
                 .bending_axis = triple<double>(in.bending_axis),
                 .holding = in.holding == "held" ? model::Holding::held : model::Holding::free};
  const auto axis = model::rotated_bending_axis(p, in.rotation_deg);
  if (!axis) throw std::runtime_error(in.id + ": " + axis.error().message);
  p.bending_axis = *axis;
  return p;
}

std::vector<Input> read_settings(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Input> out;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    Input s;
    if (!(f >> s.id >> s.crystal >> s.energy_keV >> s.radius_m >> s.asymmetry_deg >> s.thickness_mm >> s.polarization))
      throw std::runtime_error("bad settings line: " + line);
    if (f >> s.material && s.material != "-" && !(f >> s.reflection >> s.bending_axis >> s.rotation_deg >> s.holding))
      throw std::runtime_error("bad plate in settings line: " + line);
    out.push_back(s);
  }
  return out;
}

// Six significant digits: 0.123456789 goes out as 0.123457. The longest such text, with sign and
// exponent, fits well inside the buffer.
std::string g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

const char* header =
    "id\tcrystal\tenergy_keV\tradius_m\tasymmetry_deg\tthickness_mm\tpolarization\tstatus\t"
    "bragg_deg\tgamma0\tgammah\tB\tmu_t_over_gamma0\textinction_um\tpendellosung_um\tRMIN_m\tBETA_per_m\t"
    "BETAC_per_m\tFRACT\tdarwin_urad\tpp_plateau_urad\tray_urad\t"
    "pp_peak\tpp_fwhm_urad\tpp_integrated_urad\tpp_centroid_urad\tpp_not_closed\tpp_reflectivity_share\t"
    "tt_peak\ttt_fwhm_urad\ttt_integrated_urad\ttt_centroid_urad\ttt_not_closed\ttt_nan\ttt_first_urad\ttt_last_urad\t"
    "pp_ms\ttt_ms\tscore\tpoisson_ratio\tmaterial\treflection\tbending_axis\trotation_deg\tholding\t"
    "plate_poisson\tray_isotropic_urad\ttt_tails_urad\n";

constexpr double opaque_mu_t = 30.0;

// The echo of a setting's inputs, under `id`.
std::string echo(const Input& in, const std::string& id) {
  return id + '\t' + in.crystal + '\t' + g(in.energy_keV) + '\t' + g(in.radius_m) + '\t' + g(in.asymmetry_deg) + '\t' +
         g(in.thickness_mm) + '\t' + std::to_string(in.polarization) + '\t';
}

struct PenningPolderRun {
  model::Summary total, reflectivity;
  double ms = 0;
};

PenningPolderRun penning_polder(const model::Derived& d, int points) {
  const auto t0 = std::chrono::steady_clock::now();
  const model::PenningPolderCurve curve = model::curve_at(d, model::automatic_y_range(d, points));
  PenningPolderRun r{model::summarize(curve, d), model::summarize(curve, d, model::Column::reflectivity)};
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// One row: the quantities of `d`, its Penning–Polder run and the Takagi–Taupin summary, with
// the departure score against the plate's Takagi–Taupin curve.
std::string row(const Input& in, const std::string& id, const model::Derived& d,
                const std::optional<model::Plate>& plate, const PenningPolderRun& p, const model::Summary& ts,
                const std::vector<double>& theta, double tt_ms, double plate_poisson) {
  const auto& pp = d.penning_polder;
  const auto& geo = d.geometry;
  const model::DepartureEstimate f = model::departure_estimate(d, plate);
  const model::DepartureEstimate isotropic = model::departure_estimate(d);
  const model::Summary& ps = p.total;
  std::ostringstream o;
  o << echo(in, id);
  o << "ok\t" << g(geo.TETAB * 180.0 / M_PI) << '\t' << g(geo.GAMMA0) << '\t' << g(geo.GAMMAH) << '\t' << g(geo.B)
    << '\t' << g(geo.MU * d.thickness_m / geo.GAMMA0) << '\t' << g(pp.EXTLEN * 1e6) << '\t' << g(pp.PENDLEN * 1e6)
    << '\t' << g(pp.RMIN) << '\t' << g(pp.BETA) << '\t' << g(pp.BETAC) << '\t' << g(pp.FRACT) << '\t'
    << g(f.darwin_urad) << '\t' << g(f.plateau_urad) << '\t' << g(f.ray_urad) << '\t';
  o << g(ps.peak) << '\t' << g(ps.fwhm_urad) << '\t' << g(ps.integrated_urad) << '\t' << g(ps.centroid_urad) << '\t'
    << ps.not_closed << '\t' << g(ps.integrated_urad > 0 ? p.reflectivity.integrated_urad / ps.integrated_urad : 0.0)
    << '\t';
  // The integral of the points alone, as the study's first data have it; the tails beyond in tt_tails_urad.
  o << g(ts.peak) << '\t' << g(ts.fwhm_urad) << '\t' << g(ts.integrated_urad - ts.tails_urad) << '\t'
    << g(ts.centroid_urad) << '\t' << ts.not_closed << '\t' << ts.nan_count << '\t' << g(theta.front()) << '\t'
    << g(theta.back()) << '\t';
  o << g(p.ms) << '\t' << g(tt_ms) << '\t' << g(f.score) << '\t' << g(d.setup.poisson_ratio) << '\t' << in.material
    << '\t' << in.reflection << '\t' << in.bending_axis << '\t' << g(in.rotation_deg) << '\t' << in.holding << '\t'
    << g(plate_poisson) << '\t' << g(isotropic.ray_urad) << '\t' << g(ts.tails_urad) << '\n';
  return o.str();
}

std::string solve(const Input& in, const model::Crystal& crystal, int points) {
  const std::optional<model::Plate> plate = in.has_plate() ? std::optional<model::Plate>(plate_of(in)) : std::nullopt;
  model::Setup setup{.photon_energy_eV = in.energy_keV * 1000.0,
                     .polarization = in.polarization,
                     .radius_m = in.radius_m,
                     .asymmetry_deg = in.asymmetry_deg,
                     .thickness_mm = in.thickness_mm};
  const model::Result<model::Derived> d = model::derive(crystal, setup);
  if (!d) return echo(in, in.id) + "refused\n";
  const model::Result<takagi_taupin::Setting> tts =
      plate ? model::takagi_taupin_setting(*d, *plate) : model::takagi_taupin_setting(*d);
  if (!tts) return echo(in, in.id) + "refused\n";
  // The plate's own free-plate ratio, as its row gives it to the setup.
  double own = setup.poisson_ratio;
  if (plate) {
    const model::Result<double> nu = model::plate_poisson_ratio(*plate, *d);
    if (!nu) return echo(in, in.id) + "refused\n";
    own = std::stod(g(*nu));
  }
  const auto& geo = d->geometry;
  // Nothing comes through such a plate in either theory; its Takagi–Taupin curve
  // is slow and says nothing about the departure.
  const bool opaque = geo.MU * d->thickness_m / geo.GAMMA0 > opaque_mu_t;
  if (opaque)
    return echo(in, in.id) + "opaque\t" + g(geo.TETAB * 180.0 / M_PI) + '\t' + g(geo.GAMMA0) + '\t' + g(geo.GAMMAH) +
           '\t' + g(geo.B) + '\t' + g(geo.MU * d->thickness_m / geo.GAMMA0) + '\n';
  const PenningPolderRun p = penning_polder(*d, points);

  const auto t1 = std::chrono::steady_clock::now();
  model::TakagiTaupinOptions opt;
  opt.threads = 1;
  opt.plate = plate;
  const auto theta = model::takagi_taupin_range(*d, points, opt);
  if (!theta) return echo(in, in.id) + "tt_refused\n";
  const auto tt = model::takagi_taupin_curve(*d, *theta, opt);
  if (!tt) return echo(in, in.id) + "tt_refused\n";
  const model::Summary ts = model::summarize(*tt, *d);
  const double tt_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
  std::string out = row(in, in.id, *d, plate, p, ts, *theta, tt_ms, own);
  if (plate) {
    // The same plate's Takagi–Taupin curve (which does not take the setup's ratio) against
    // the Penning–Polder curve of the plate's own ratio.
    setup.poisson_ratio = own;
    const model::Result<model::Derived> d2 = model::derive(crystal, setup);
    if (!d2) return out + echo(in, in.id + "-nu") + "refused\n";
    out += row(in, in.id + "-nu", *d2, plate, penning_polder(*d2, points), ts, *theta, tt_ms, own);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: theory-study CRYSTAL_DIR SETTINGS.tsv [--points N] [--threads N] > solved.tsv\n");
    return 2;
  }
  const std::string dir = argv[1];
  int points = 401;
  unsigned threads = 6;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--points") points = std::atoi(argv[i + 1]);
    else if (a == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  try {
    const std::vector<Input> settings = read_settings(argv[2]);
    std::map<std::string, model::Crystal> crystals;
    for (const Input& s : settings)
      if (!crystals.count(s.crystal)) {
        auto c = model::load_crystal(dir + "/" + s.crystal);
        if (!c) throw std::runtime_error(c.error().message);
        crystals.emplace(s.crystal, *c);
      }
    std::vector<std::string> rows(settings.size());
    std::vector<char> done(settings.size(), 0);
    std::atomic<std::size_t> next{0};
    std::mutex out;
    std::size_t written = 0, finished = 0;
    std::fputs(header, stdout);
    auto work = [&] {
      for (std::size_t i; (i = next++) < settings.size();) {
        std::string row = solve(settings[i], crystals.at(settings[i].crystal), points);
        std::lock_guard lock(out);
        rows[i] = std::move(row);
        done[i] = 1;
        // In order, as soon as the rows before are in.
        while (written < settings.size() && done[written]) {
          std::fputs(rows[written].c_str(), stdout);
          rows[written].clear();
          ++written;
        }
        std::fflush(stdout);
        if (++finished % 200 == 0) std::fprintf(stderr, "%zu of %zu\n", finished, settings.size());
      }
    };
    takagi_taupin::WorkerPool pool(std::max(1u, threads));
    pool.run(pool.threads(), work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "theory-study: %s\n", e.what());
    return 1;
  }
  return 0;
}
