// A whole 2000-point run as a process, against a floor process that only
// writes the same bytes, and the in-process cost of one curve point.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "penning_polder/geometry.h"
#include "penning_polder/penning_polder.h"
#include "records/channels.h"
#include "run/curve.h"
#include "run/input_file.h"
#include "run/result_sections.h"
#include "run/run_state.h"
#include "structure/crystal_fh.h"

// Times the whole program as a child process, a floor writer started the same way, and the curve's
// point loop called in process, with and without its rows written. Both process benchmarks work in
// a RunFolder, a temporary directory holding the input and crystal files, and go through
// spawn_in(). The two in-process ones share the single state that prepared() builds on first use,
// and must check its ok flag before the loop. Each of their passes clears and refills the same
// curve. The environment declared here is handed on to the child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path crystal = fs::path(BENDOSCOPE_SOURCE_DIR) / "examples" / "Si111.crystal";

// NTOT = 1999: the full 2000 points.
constexpr const char* input_2000 =
    "Si111.crystal\nbenchmark run\n33169.0\n2\n-100\n99.9\n0.1\n1\n12.98\n63.78\n0.7\n0.224\n";

void spit(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs `program` in `folder` with standard output going to `out`; returns its exit status.
int spawn_in(const std::string& program, const fs::path& folder, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added, so a relative `out` would be
  // opened inside `folder`.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and 0 means the child was started.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which the callers' test against 0
  // counts as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder with the input file and the crystal data file of the 2000-point run.
class RunFolder {
 public:
  RunFolder() {
    // mkdtemp replaces the X's in place, so the name must be a writable array and not a pointer to
    // a literal.
    char name[] = "/tmp/bendoscope-bench-XXXXXX";
    path_ = mkdtemp(name);
    spit(path_ / "bendoscope.inp", input_2000);
    // The input names the crystal file without a directory, so the copy must lie in the folder the
    // program is started in.
    fs::copy_file(crystal, path_ / "Si111.crystal");
  }
  ~RunFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure through it, where the other would throw out
    // of a destructor and end the process.
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the first owner still used
  // it.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_Run2000(benchmark::State& state) {
  RunFolder folder;
  for (auto _ : state)
    if (spawn_in(BENDOSCOPE_EXE, folder.path(), "/dev/null") != 0) state.SkipWithError("the run failed");
  state.counters["curve_bytes"] = static_cast<double>(fs::file_size(folder.path() / "bendoscope.dat"));
}
// The work is done in a child, which this process's own CPU time leaves out, so the wall clock is
// used.
BENCHMARK(BM_Run2000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
  RunFolder folder;
  // The bytes of a real run, for the writer to copy.
  if (spawn_in(BENDOSCOPE_EXE, folder.path(), folder.path() / "floor.out") != 0) {
    state.SkipWithError("the run failed");
    return;
  }
  // copy_file fails if the target exists. The library may call this function several times, and
  // the fresh folder of each call keeps the names free.
  fs::copy_file(folder.path() / "bendoscope.dat", folder.path() / "floor.dat");
  fs::copy_file(folder.path() / "bendoscope.inf", folder.path() / "floor.inf");
  for (auto _ : state)
    if (spawn_in(BENDOSCOPE_FLOOR_WRITER, folder.path(), "/dev/null") != 0) state.SkipWithError("the writer failed");
}
BENCHMARK(BM_Floor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The run's state up to the first curve point, in process.
struct Prepared {
  run::RunState s;
  bool ok = false;
};

Prepared& prepared() {
  static Prepared p = [] {
    Prepared r;
    run::Parameters& par = r.s.parameters;
    const std::string name = crystal.string();
    par.crystal_file.fill(' ');
    name.copy(par.crystal_file.data(), std::min(name.size(), par.crystal_file.size()));
    par.y_min = -100;
    par.y_max = 99.9;
    par.y_step = 0.1;
    r.s.thickness_m = penning_polder::millimetres_to_metres(par.setup.thickness_mm);
    run::Geometry& g = r.s.geometry;
    run::CrystalValues& c = r.s.crystal;
    g.LAMBDA_A = penning_polder::wavelength(par.setup.photon_energy_eV);
    r.s.NTOT = run::point_count(par.y_min, par.y_max, par.y_step);
    auto call = [&](std::int32_t flag, double angle) {
      return structure::crystal_fh(flag, par.crystal_file, par.setup.photon_energy_eV, angle, c.F_H, c.F_HBAR, c.F_0,
                                   c.PSI_H, c.PSI_HBAR, c.PSI_0, c.REFRAC, c.RN, c.D_SPACING);
    };
    (void)call(-1, 0.0);
    // The order matters: the angle needs the D_SPACING filled by the flag -1 call, and the flag 0
    // call below needs the angle.
    g.TETAB = penning_polder::bragg_angle(g.LAMBDA_A, c.D_SPACING);
    if (!call(0, g.TETAB)) return r;
    penning_polder::derive_absorption(g, c);
    penning_polder::derive_asymmetry(g, par.setup.asymmetry_deg);
    g.POLFAC = *penning_polder::polarization_factor(par.setup.polarization, g.TETAB);
    penning_polder::derive_susceptibilities(g, c);
    r.s.model = penning_polder::derive_penning_polder(g, par.setup.radius_m, par.setup.poisson_ratio, c.PSI_H);
    // y from -100 to 99.9 in steps of 0.1 is 1999 steps, so NTOT counts steps and the loops run to
    // NTOT + 1 = 2000. Any other count leaves ok false and the benchmarks are skipped.
    r.ok = r.s.NTOT == run::max_point_count;
    return r;
  }();
  return p;
}

void BM_CurvePoint(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) {
    state.SkipWithError("could not prepare the run");
    return;
  }
  run::RunState& s = p.s;
  for (auto _ : state) {
    // Clearing is part of each pass, so its cost is spread over the points in per_point.
    run::clear_curve(s.curve, s.NTOT);
    for (std::int32_t i = 1; i <= s.NTOT + 1; ++i)
      benchmark::DoNotOptimize(run::compute_point(s.curve, i, s.parameters, s.thickness_m, s.geometry, s.model));
  }
  // Inverting the rate turns points per second into seconds per point. This holds only while
  // curve_capacity equals the NTOT + 1 points computed in a pass.
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * run::curve_capacity,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CurvePoint);

// The same with each row formatted and written, to a curve file on /dev/null.
void BM_CurvePointWithRow(benchmark::State& state) {
  Prepared& p = prepared();
  if (!p.ok) {
    state.SkipWithError("could not prepare the run");
    return;
  }
  run::RunState& s = p.s;
  // write_row is given no unit, so the curve unit is opened before the loop. On /dev/null the rows
  // are formatted and written without the cost of a disk.
  records::open_for_writing(run::curve_unit, "/dev/null");
  for (auto _ : state) {
    run::clear_curve(s.curve, s.NTOT);
    for (std::int32_t i = 1; i <= s.NTOT + 1; ++i)
      run::write_row(run::compute_point(s.curve, i, s.parameters, s.thickness_m, s.geometry, s.model));
  }
  records::close(run::curve_unit);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations()) * run::curve_capacity,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CurvePointWithRow);

}  // namespace
