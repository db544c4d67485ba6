#include "structure/crystal_fh.h"

#include <string>
#include <string_view>

#include "records/channels.h"
#include "records/list_write.h"
#include "records/termination.h"
#include "structure/crystal_compute.h"
#include "structure/crystal_read.h"
#include "structure/crystal_report.h"
#include "structure/crystal_store.h"
#include "structure/message_lines.h"
#include "structure/messages.h"

namespace structure {
namespace {

constexpr std::int32_t first_report_channel = 4;  // below it: no report

void console(const MessageLines& lines) {
  for (const std::string& line : lines) records::write_list(records::console_unit, {std::string_view(line)});
}

// The failure text and the whole blank-padded name make one item.
[[noreturn]] void stop_naming_file(std::string_view text, const FileName& name) {
  console({std::string(text).append(name.data(), name.size())});
  records::plain_stop();
}

// A file that cannot be opened or read, or that breaks a limit of the store,
// ends the run with its console lines; a file that ends early ends it with the
// internal-error report at the request that met the end.
void read_call(const FileName& name, double& RN, double& D_SPACING) {
  CrystalStore& s = crystal_store();
  const std::string_view path(name.data(), name.size());
  if (!records::open_for_reading(crystal_unit, path, records::Handles::error))
    stop_naming_file(messages::open_failed, name);
  const CrystalRead read = read_crystal_layout({}, s);
  if (read.newer_version) console(newer_version_warning());
  switch (read.fault) {
    case CrystalRead::Fault::none:
      break;
    case CrystalRead::Fault::rejected:
      console(error_message({std::string_view(read.rejection)}));
      records::plain_stop();
    case CrystalRead::Fault::ends_early:
      records::internal_error_report(read.request);
    case CrystalRead::Fault::bad_value:
      stop_naming_file(messages::read_failed, name);
  }
  records::close(crystal_unit);
  s.filename = name;
  RN = s.rn;
  D_SPACING = s.d_spacing;
}

// A caller's non-negative RN overrides the file's. An energy outside the grid
// is reported on the console and leaves the outputs as they were.
bool compute_call(std::int32_t flag, double energy, double theta, Complex& F_H, Complex& F_HBAR, Complex& F_0,
                  Complex& PSI_H, Complex& PSI_HBAR, Complex& PSI_0, Complex& REFRAC, double& RN) {
  const CrystalStore& s = crystal_store();
  if (RN < 0) RN = s.rn;
  if (!in_energy_range(s, energy)) {
    console(energy_out_of_range_message(energy));
    return false;
  }
  StructureReport r;
  compute_structure(s, energy, theta, RN, r);
  if (r.ratio > ratio_fit_limit) console(ratio_warning(r.ratio));
  F_H = r.F_H;
  F_HBAR = r.F_HBAR;
  F_0 = r.F_0;
  PSI_H = r.PSI_H;
  PSI_HBAR = r.PSI_HBAR;
  PSI_0 = r.PSI_0;
  REFRAC = r.REFRAC;
  if (flag >= first_report_channel) write_structure_report(flag, r);
  return true;
}

}  // namespace

bool crystal_fh(const std::int32_t& flag, const FileName& file_name, const double& energy, const double& theta,
                Complex& F_H, Complex& F_HBAR, Complex& F_0, Complex& PSI_H, Complex& PSI_HBAR, Complex& PSI_0,
                Complex& REFRAC, double& RN, double& D_SPACING) {
  if (flag < 0) {
    read_call(file_name, RN, D_SPACING);
    return true;
  }
  return compute_call(flag, energy, theta, F_H, F_HBAR, F_0, PSI_H, PSI_HBAR, PSI_0, REFRAC, RN);
}

}  // namespace structure
