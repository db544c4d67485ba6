// Arbitrary bytes as the input file of a whole run, driven in process: every
// end of the run must come through the channel layer, nothing may crash.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/channel_table.h"
#include "records/termination.h"
#include "run/driver.h"

namespace {

void throw_end(int status) { throw records::RunEnded{status}; }

// A small crystal data file: one atom kind, energies 20-60 keV. Seeds name it in record 1.
constexpr std::string_view crystal_data =
    "fuzz crystal\n 2.3 1\n rn d\n 1.759e9 3.1356e-8\n kinds\n 1\n Z\n 14\n fract\n 1.0\n temper\n 1.0\n"
    " g0\n 8.0\n g gbar\n (4.0,-4.0)\n (4.0,4.0)\n f0\n 1 10.5\n points\n 2\n e fp fpp\n"
    " 20000.\n 0.12 0.03\n 60000.\n 0.03 0.003\n";

bool write_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The run works in a folder of its own, so corpus folders and artifacts named
// relative to where the fuzzer started must become absolute first.
void anchor_paths(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::filesystem::path origin = std::filesystem::current_path();
  bool artifact_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && !arg.empty() && arg[0] != '-') arg = (origin / arg).string();
    artifact_prefix = artifact_prefix || arg.rfind("-artifact_prefix=", 0) == 0;
    args.push_back(std::move(arg));
  }
  if (!artifact_prefix) args.push_back("-artifact_prefix=" + origin.string() + "/");
  for (std::string& arg : args) pointers.push_back(arg.data());
  *argc = static_cast<int>(args.size());
  pointers.push_back(nullptr);
  *argv = pointers.data();
}

char work_folder[] = "/tmp/bendoscope-input-fuzz-XXXXXX";

void remove_work_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(work_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  anchor_paths(argc, argv);
  if (mkdtemp(work_folder) == nullptr || chdir(work_folder) != 0) std::abort();
  std::atexit(remove_work_folder);
  if (!write_file("c.crystal", crystal_data)) std::abort();
  // The console goes nowhere; a crystal file named /dev/stdin must not wait for a terminal.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0) std::abort();
  close(null_fd);
  records::set_exit_hook(throw_end);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Record 1 names the crystal data file: keep it inside the folder, away from
  // endless devices such as /dev/zero.
  if (bytes.substr(0, bytes.find('\n')).find('/') != std::string_view::npos) return 0;
  if (!write_file("bendoscope.inp", bytes)) std::abort();
  try {
    run::run_bendoscope();
    records::normal_end();
  } catch (const records::RunEnded&) {
  }
  records::detail::close_all();  // the next run starts with a clean channel table
  return 0;
}
