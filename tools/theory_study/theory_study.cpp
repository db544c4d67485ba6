// Solves settings in both theories and writes, per setting, the quantities a scan
// knows without solving Takagi–Taupin beside both theories' summaries: the data of
// the Penning–Polder departure study (tools/theory_study/README.md).
//
//   theory-study CRYSTAL_DIR SETTINGS.tsv [--points N] [--threads N] > solved.tsv
//
// SETTINGS.tsv: a header line, then one setting a line, tab-separated:
//   id  crystal  energy_keV  radius_m  asymmetry_deg  thickness_mm  polarization
// with `crystal` a file name in CRYSTAL_DIR and polarization 1 (σ), 2 (π) or 3.
// Rows go out in the order given.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "model/penning_polder_flags.h"
#include "takagi_taupin/automatic_range.h"

namespace {

// One settings line, in the file's own units: `solve` turns keV into eV, and the row repeats the
// values as they were given here.
struct Input {
  std::string id, crystal;
  double energy_keV = 0, radius_m = 0, asymmetry_deg = 0, thickness_mm = 0;
  int polarization = 1;
};

// Throws on a file that does not open and on the first line that does not parse, so a bad line
// stops the run before anything is solved.
std::vector<Input> read_settings(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Input> out;
  std::string line;
  // The first line is dropped without a look at it, so a file without a header would lose its
  // first setting.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    Input s;
    // Extraction splits on any whitespace, not on tabs alone, so an id or crystal name cannot
    // contain a space. Whatever follows the seventh field is ignored.
    if (!(f >> s.id >> s.crystal >> s.energy_keV >> s.radius_m >> s.asymmetry_deg >> s.thickness_mm >> s.polarization))
      throw std::runtime_error("bad settings line: " + line);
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

// `solve` writes its fields by position, so a column added, moved or removed here needs the same
// change there. A full row has 39 fields; rows with another status than ok stop early, "refused"
// and "tt_refused" at the eighth, "opaque" after mu_t_over_gamma0.
const char* header =
    "id\tcrystal\tenergy_keV\tradius_m\tasymmetry_deg\tthickness_mm\tpolarization\tstatus\t"
    "bragg_deg\tgamma0\tgammah\tB\tmu_t_over_gamma0\textinction_um\tpendellosung_um\tRMIN_m\tBETA_per_m\t"
    "BETAC_per_m\tFRACT\tdarwin_urad\tpp_plateau_urad\tray_urad\t"
    "pp_peak\tpp_fwhm_urad\tpp_integrated_urad\tpp_centroid_urad\tpp_not_closed\tpp_reflectivity_share\t"
    "tt_peak\ttt_fwhm_urad\ttt_integrated_urad\ttt_centroid_urad\ttt_not_closed\ttt_nan\ttt_first_urad\ttt_last_urad\t"
    "pp_ms\ttt_ms\tscore\n";

constexpr double opaque_mu_t = 30.0;

// Returns one finished row with its newline. The stream first takes the seven input fields and a
// trailing tab, so each exit below only has to append its status and whatever values it has by
// then.
std::string solve(const Input& in, const model::Crystal& crystal, int points) {
  std::ostringstream o;
  o << in.id << '\t' << in.crystal << '\t' << g(in.energy_keV) << '\t' << g(in.radius_m) << '\t' << g(in.asymmetry_deg)
    << '\t' << g(in.thickness_mm) << '\t' << in.polarization << '\t';
  model::Setup setup{.photon_energy_eV = in.energy_keV * 1000.0,
                     .polarization = in.polarization,
                     .radius_m = in.radius_m,
                     .asymmetry_deg = in.asymmetry_deg,
                     .thickness_mm = in.thickness_mm};
  const model::Result<model::Derived> d = model::derive(crystal, setup);
  if (!d) return o.str() + "refused\n";
  const model::Result<takagi_taupin::Setting> tts = model::takagi_taupin_setting(*d);
  if (!tts) return o.str() + "refused\n";
  const auto& pp = d->penning_polder;
  const auto& geo = d->geometry;
  // Taken before the clock starts, so the estimate's cost is in neither pp_ms nor tt_ms.
  const model::DepartureEstimate f = model::departure_estimate(*d);

  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const model::PenningPolderCurve curve = model::curve_at(*d, model::automatic_y_range(*d, points));
  const model::Summary ps = model::summarize(curve, *d);
  // The same curve summed over its reflectivity column alone; its integral over that of `ps`
  // becomes pp_reflectivity_share.
  const model::Summary pr = model::summarize(curve, *d, model::Column::reflectivity);
  const auto t1 = clock::now();
  // Nothing comes through such a plate in either theory; its Takagi–Taupin curve
  // is slow and says nothing about the departure.
  const bool opaque = geo.MU * d->thickness_m / geo.GAMMA0 > opaque_mu_t;
  // The path through the plate is its thickness over GAMMA0: MU times thickness of 12 at a GAMMA0
  // of 0.3 gives 40, above the limit of 30, where exp(-30) is about 1e-13. The input fields are
  // saved in `row` before the stream is emptied and reused for the rest.
  if (opaque) {
    std::string row = o.str();
    o.str("");
    o << "opaque\t" << g(geo.TETAB * 180.0 / M_PI) << '\t' << g(geo.GAMMA0) << '\t' << g(geo.GAMMAH) << '\t' << g(geo.B) << '\t'
      << g(geo.MU * d->thickness_m / geo.GAMMA0) << '\n';
    return row + o.str();
  }
  model::TakagiTaupinOptions opt;
  // `main` already runs one setting per worker, so a solve that started threads of its own would
  // compete with the others and blur tt_ms.
  opt.threads = 1;
  const auto theta = model::takagi_taupin_range(*d, points, opt);
  if (!theta) return o.str() + "tt_refused\n";
  const auto tt = model::takagi_taupin_curve(*d, *theta, opt);
  if (!tt) return o.str() + "tt_refused\n";
  const model::Summary ts = model::summarize(*tt, *d);
  const auto t2 = clock::now();

  // From here the order must follow `header` field by field. Angles go from radians to degrees and
  // the two lengths from metres to micrometres.
  o << "ok\t" << g(geo.TETAB * 180.0 / M_PI) << '\t' << g(geo.GAMMA0) << '\t' << g(geo.GAMMAH) << '\t' << g(geo.B) << '\t'
    << g(geo.MU * d->thickness_m / geo.GAMMA0) << '\t' << g(pp.EXTLEN * 1e6) << '\t' << g(pp.PENDLEN * 1e6) << '\t'
    << g(pp.RMIN) << '\t' << g(pp.BETA) << '\t' << g(pp.BETAC) << '\t' << g(pp.FRACT) << '\t' << g(f.darwin_urad) << '\t'
    << g(f.plateau_urad) << '\t' << g(f.ray_urad) << '\t';
  // A Penning–Polder integral that is not positive gives a share of 0 instead of a division by
  // zero.
  o << g(ps.peak) << '\t' << g(ps.fwhm_urad) << '\t' << g(ps.integrated_urad) << '\t' << g(ps.centroid_urad) << '\t'
    << ps.not_closed << '\t' << g(ps.integrated_urad > 0 ? pr.integrated_urad / ps.integrated_urad : 0.0) << '\t';
  o << g(ts.peak) << '\t' << g(ts.fwhm_urad) << '\t' << g(ts.integrated_urad) << '\t' << g(ts.centroid_urad) << '\t'
    << ts.not_closed << '\t' << ts.nan_count << '\t' << g(theta->front()) << '\t' << g(theta->back()) << '\t';
  const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  o << g(ms(t0, t1)) << '\t' << g(ms(t1, t2)) << '\t' << g(f.score) << '\n';
  return o.str();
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
    // Each crystal file is read once, before any worker starts. From then on the map is only read,
    // so the workers share it without a lock, and a file that fails to load ends the run before
    // the header is printed.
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
      // The atomic increment hands each index to exactly one worker, so slow settings do not hold
      // up the others.
      for (std::size_t i; (i = next++) < settings.size();) {
        std::string row = solve(settings[i], crystals.at(settings[i].crystal), points);
        // Taken only after the solve, so the workers compute in parallel. It guards `rows`,
        // `done`, `written`, `finished` and the output.
        std::lock_guard lock(out);
        rows[i] = std::move(row);
        done[i] = 1;
        // In order, as soon as the rows before are in.
        while (written < settings.size() && done[written]) {
          // With rows 0 and 2 in, only row 0 goes out; when row 1 arrives, its worker writes 1 and
          // 2 together. Clearing the row drops text no longer needed.
          std::fputs(rows[written].c_str(), stdout);
          rows[written].clear();
          ++written;
        }
        std::fflush(stdout);
        // Progress goes to stderr because stdout carries the table.
        if (++finished % 200 == 0) std::fprintf(stderr, "%zu of %zu\n", finished, settings.size());
      }
    };
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work);
    for (auto& t : pool) t.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "theory-study: %s\n", e.what());
    return 1;
  }
  return 0;
}
