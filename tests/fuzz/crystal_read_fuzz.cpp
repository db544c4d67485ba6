// Arbitrary bytes as a crystal data file: the read call, and after a complete
// read a compute call without and with its report.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records/channels.h"
#include "records/termination.h"
#include "structure/crystal_fh.h"
#include "structure/crystal_store.h"

namespace {

std::string data_path;
structure::FileName data_name;
constexpr std::int32_t report_unit = 20;

// As the exit hook, this turns the end of a run into an exception that LLVMFuzzerTestOneInput
// catches, so the process goes on to the next input.
[[noreturn]] void throw_end(int status) { throw records::RunEnded{status}; }

// The results land in locals and are dropped. Flag -1 reads the file, 0 computes, and a unit
// number computes with a report to that unit.
bool call(std::int32_t flag, double energy) {
  records::Complex F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC;
  double RN = -1.0, D_SPACING = 0.0;
  return structure::crystal_fh(flag, data_name, energy, 0.25, F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC, RN,
                               D_SPACING);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  records::set_exit_hook(throw_end);
  // The process id keeps fuzzers running side by side off each other's file.
  data_path = "/tmp/crystal_read_fuzz-" + std::to_string(getpid()) + ".dat";
  // copy adds no terminator, so these blanks pad the rest of the name.
  data_name.fill(' ');
  data_path.copy(data_name.data(), data_name.size());
  std::atexit([] { std::remove(data_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::FILE* file = std::fopen(data_path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  } else {
    return 0;
  }
  try {
    call(-1, 0.0);
    const structure::CrystalStore& store = structure::crystal_store();
    const double inside = store.energy[0];
    call(0, inside);
    records::open_for_writing(report_unit, "/dev/null");
    call(report_unit, inside);
    records::close(report_unit);
  } catch (const records::RunEnded&) {
    // The throw skips the close above, and a unit left open would carry over into the next input.
    records::close(25);
    records::close(report_unit);
  }
  return 0;
}
