/*
 * Reads the twelve input records into Parameters, from the program's input channel or from a text
 * in memory. Records hides the difference, so read_records states the order of the records once
 * for both. On the channel a failure ends the run inside the reading call; on a text the first
 * fault is kept, later requests do nothing, and the caller gets the fault back. read_input_path
 * loads a file whole and then goes on as for a text.
 */
#include "run/input_file.h"

#include <cstring>
#include <span>
#include <string>

#include "penning_polder/geometry.h"
#include "records/channels.h"
#include "records/list_read.h"
#include "records/whole_file.h"
#include "run/messages.h"

namespace run {
namespace {

using records::Outcome;
using records::Where;

// Where the twelve records come from. On the program's input channel a failure
// ends the run with the error report at the line that asked for the record;
// from a text the first failure is kept and no later request is made.
class Records {
 public:
  // Leaves text_ null, which selects the input channel.
  Records() = default;
  explicit Records(records::detail::LineSource& text) : text_(&text) {}

  // Taken whole, blank-padded or cut.
  void line(std::span<char> into, Where where = Where::current()) {
    if (text_ == nullptr) {
      records::read_line(input_unit, into, records::Handles::none, where);
    } else if (!fault_) {
      keep(records::read_line(*text_, into));
    }
  }

  // One free-form read per record: the rest of the record is a remark.
  template <typename Value>
  void value(Value& value, Where where = Where::current()) {
    if (text_ == nullptr) {
      records::ListRead(input_unit, records::Handles::none, where)(value).finish();
    } else if (!fault_) {
      Outcome outcome;
      {
        // The inner scope ends the read before keep asks the source for its record number.
        records::ListRead read(*text_);
        read(value);
        outcome = read.finish();
      }
      keep(outcome);
    }
  }

  const std::optional<InputFileFault>& fault() const { return fault_; }

 private:
  void keep(const Outcome& outcome) {
    if (outcome) return;
    if (outcome.is_end_of_file()) {
      // The record asked for does not exist, hence the + 1: a text of five records fails at the
      // read of y_max and reports 6.
      fault_ = InputFileFault{"End of file", text_->record_number() + 1};
    } else if (outcome.status == records::Status::no_memory) {
      fault_ = InputFileFault{"Out of memory", text_->record_number()};
    } else {
      fault_ = InputFileFault{outcome.message, text_->record_number()};
    }
  }

  // Borrowed, so the source must outlive this object; read_input_text declares it first for that
  // order of destruction.
  records::detail::LineSource* text_ = nullptr;
  std::optional<InputFileFault> fault_;
};

// The order of these calls is the file format: moving one changes which record fills which field.
void read_records(Records& r, Parameters& p) {
  r.line(std::span<char>(p.crystal_file));
  r.line(std::span<char>(p.title));
  r.value(p.setup.photon_energy_eV);
  r.value(p.geometry);
  r.value(p.y_min);
  r.value(p.y_max);
  r.value(p.y_step);
  r.value(p.setup.polarization);
  r.value(p.setup.radius_m);
  r.value(p.setup.asymmetry_deg);
  r.value(p.setup.thickness_mm);
  r.value(p.setup.poisson_ratio);
}

}  // namespace

void read_input_file(Parameters& p) {
  records::open_for_reading(input_unit, text::input_file);
  Records channel;
  read_records(channel, p);
  records::close(input_unit);
}

std::optional<InputFileFault> read_input_text(std::string_view text, Parameters& p) {
  records::detail::LineSource source;
  source.attach_text(text);
  Records records(source);
  read_records(records, p);
  return records.fault();
}

std::optional<InputFileFault> read_input_path(const std::string& path, Parameters& p) {
  const records::WholeFile file = records::read_whole_file(path, max_input_file_bytes);
  switch (file.fault) {
    case records::WholeFile::Fault::none:
      return read_input_text(file.text, p);
    case records::WholeFile::Fault::open:
    case records::WholeFile::Fault::read:
      return InputFileFault{std::strerror(file.error), 0};
    case records::WholeFile::Fault::not_regular:
      return InputFileFault{std::string(file.kind) + ", not a regular file", 0};
    case records::WholeFile::Fault::too_big:
      // The shift turns bytes into megabytes: 1048576 >> 20 is 1.
      return InputFileFault{"over the limit of " + std::to_string(max_input_file_bytes >> 20) + " MB for an input file",
                            0};
  }
  // Reached just for a fault value outside the cases above, each of which returns.
  return std::nullopt;
}

// The run calls this before the echo and before the thickness is converted to metres, so both see
// the replaced values.
void replace_zero_values(Parameters& p) {
  p.setup.thickness_mm = penning_polder::thickness_in_use_mm(p.setup.thickness_mm);
  p.setup.radius_m = penning_polder::radius_in_use_m(p.setup.radius_m);
}

}  // namespace run
