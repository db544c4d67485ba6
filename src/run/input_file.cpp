#include "run/input_file.h"

#include <span>

#include "records/channels.h"
#include "records/list_read.h"
#include "model/geometry.h"
#include "run/messages.h"

namespace run {
namespace {

// One free-form read per record: the rest of the record is a remark. A failure
// is reported at the line that asked for the record.
template <typename Value>
void read_value(Value& value, records::Where where = records::Where::current()) {
  records::ListRead(input_unit, records::Handles::none, where)(value).finish();
}

}  // namespace

void read_input_file(Parameters& p) {
  records::open_for_reading(input_unit, text::input_file);
  records::read_line(input_unit, std::span<char>(p.crystal_file));
  records::read_line(input_unit, std::span<char>(p.title));
  read_value(p.setup.photon_energy_eV);
  read_value(p.geometry);
  read_value(p.y_min);
  read_value(p.y_max);
  read_value(p.y_step);
  read_value(p.setup.polarization);
  read_value(p.setup.radius_m);
  read_value(p.setup.asymmetry_deg);
  read_value(p.setup.thickness_mm);
  read_value(p.setup.poisson_ratio);
  records::close(input_unit);
}

void replace_zero_values(Parameters& p) {
  p.setup.thickness_mm = model::thickness_in_use_mm(p.setup.thickness_mm);
  p.setup.radius_m = model::radius_in_use_m(p.setup.radius_m);
}

}  // namespace run
