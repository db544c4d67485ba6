#pragma once
// Shared by the crystal_fh tests: fixture files, a call with every output in
// one struct, and the console lines and end of run of a call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "records/channels.h"
#include "records/termination.h"
#include "structure/crystal_fh.h"
#include "support/child_process.h"

namespace crystal_testing {

using records::Complex;
using structure::FileName;

inline const std::string fixtures = std::string(BENDOSCOPE_SOURCE_DIR) + "/tests/structure/fixtures/";

inline std::string fixture(const std::string& name) { return testing_support::slurp(fixtures + name); }

inline FileName padded(const std::string& path) {
  FileName name;
  name.fill(' ');
  path.copy(name.data(), name.size());
  return name;
}

inline std::string padded_text(const std::string& path) {
  const FileName name = padded(path);
  return std::string(name.data(), name.size());
}

// `text` with its first `from` replaced by `to`; the fixture must hold `from`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) std::abort();
  return text.replace(at, from.size(), to);
}

// Outputs start at values no call produces, so an untouched one shows.
struct Outputs {
  Complex F_H{7, 7}, F_HBAR{7, 7}, F_0{7, 7}, PSI_H{7, 7}, PSI_HBAR{7, 7}, PSI_0{7, 7}, REFRAC{7, 7};
  double RN = -1.0;
  double D_SPACING = 7.0;
};

inline bool crystal_fh(std::int32_t flag, const FileName& name, double energy, double theta, Outputs& o) {
  return structure::crystal_fh(flag, name, energy, theta, o.F_H, o.F_HBAR, o.F_0, o.PSI_H, o.PSI_HBAR, o.PSI_0,
                               o.REFRAC, o.RN, o.D_SPACING);
}

struct Seen {
  bool returned = false;  // what the call returned, if it returned
  int ended = -1;         // exit status of a run it ended, -1 when it did not
  std::vector<std::string> console;
};

// Runs `call` with the console in a file and the ends of the run turned into
// RunEnded.
inline Seen watch(const std::function<bool()>& call) {
  records::set_exit_hook([](int status) { throw records::RunEnded{status}; });
  char path[] = "/tmp/crystal-console-XXXXXX";
  const int file = mkstemp(path);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(file, 1);
  Seen seen;
  try {
    seen.returned = call();
  } catch (const records::RunEnded& end) {
    seen.ended = end.status;
  }
  records::close(25);
  records::close(records::console_unit);  // writes out what the console holds
  dup2(saved, 1);
  close(saved);
  close(file);
  seen.console = testing_support::lines_of(testing_support::slurp(path));
  std::remove(path);
  return seen;
}

// Reads `text` as a crystal data file named `path` (written first).
inline Seen read_text(const testing_support::TempDir& dir, const std::string& text, Outputs& o,
                      const std::string& file = "crystal.dat") {
  dir.write(file, text);
  const FileName name = padded((dir / file).string());
  return watch([&] { return crystal_fh(-1, name, 0.0, 0.0, o); });
}

// A file with `kinds` atom kinds of 11 coefficients and `points` energies:
// Z = j, fract = temper = g_0 = 1, g = g_bar = 1, a_i = 1, c = j, b_i = 0.5;
// energy(i) = 1000 + i, f'(j,i) = i, f''(j,i) = j.
inline std::string generated_crystal(int kinds, int points) {
  std::string t = "generated\n2.3 1\nrn d\n1.0e9 2.0e-8\nkinds\n" + std::to_string(kinds) + "\nZ\n";
  auto per_kind = [&](const std::function<std::string(int)>& item) {
    for (int j = 1; j <= kinds; ++j) t += item(j) + " ";
    t += "\n";
  };
  per_kind([](int j) { return std::to_string(j); });
  t += "fract\n";
  per_kind([](int) { return std::string("1.0"); });
  t += "temper\n";
  per_kind([](int) { return std::string("1.0"); });
  t += "g_0\n";
  per_kind([](int) { return std::string("1.0"); });
  t += "g, g_bar\n";
  for (int j = 1; j <= kinds; ++j) t += "(1.0,0.0)\n(1.0,0.0)\n";
  t += "coefficients\n";
  for (int j = 1; j <= kinds; ++j) t += "11 1 1 1 1 1 " + std::to_string(j) + " 0.5 0.5 0.5 0.5 0.5\n";
  t += "points\n" + std::to_string(points) + "\nenergy, f' f''\n";
  for (int i = 1; i <= points; ++i) {
    t += std::to_string(1000 + i) + ".0\n";
    for (int j = 1; j <= kinds; ++j) t += std::to_string(i) + " " + std::to_string(j) + "\n";
  }
  return t;
}

}  // namespace crystal_testing
