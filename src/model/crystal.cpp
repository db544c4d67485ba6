#include "model/crystal.h"

#include <cerrno>
#include <string>

#include "model/message_text.h"
#include "records/line_source.h"
#include "records/system_calls.h"
#include "records/termination.h"
#include "structure/crystal_read.h"
#include "structure/crystal_store.h"
#include "structure/message_lines.h"
#include "structure/messages.h"

namespace model {
namespace {

namespace messages = structure::messages;

Error file_error(std::string_view text, const std::string& path) {
  return {message_text(std::string(text) + path), Error::Kind::crystal_file};
}

// The whole file, read straight from the system: the library keeps no channel.
bool read_whole_file(int fd, std::string& text) {
  constexpr std::size_t chunk = 1 << 16;
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + chunk);
    const long got = records::sys::read(fd, text.data() + had, chunk);
    if (got < 0 && errno == EINTR) {
      text.resize(had);
      continue;
    }
    if (got <= 0) {
      text.resize(had);
      return got == 0;
    }
    text.resize(had + static_cast<std::size_t>(got));
  }
}

}  // namespace

double Crystal::RN() const noexcept { return store_->rn; }
double Crystal::D_SPACING() const noexcept { return store_->d_spacing; }
double Crystal::energy_min_eV() const noexcept { return store_->energy[0]; }
double Crystal::energy_max_eV() const noexcept { return store_->energy[static_cast<std::size_t>(store_->npoint - 1)]; }
int Crystal::atom_kinds() const noexcept { return store_->nbatom; }

Result<Crystal> crystal_from_text(std::string_view text, std::string path) {
  auto store = std::make_shared<structure::CrystalStore>();
  records::detail::LineSource source;
  source.attach_text(text);
  const structure::CrystalRead read = structure::read_crystal_layout({.source = &source}, *store);
  Crystal crystal;
  if (read.newer_version) crystal.warnings_.push_back(message_text(structure::newer_version_warning()));
  switch (read.fault) {
    case structure::CrystalRead::Fault::none:
      break;
    case structure::CrystalRead::Fault::rejected:
      return Error{message_text(structure::error_message({std::string_view(read.rejection)})),
                   Error::Kind::crystal_file};
    case structure::CrystalRead::Fault::ends_early:
      return Error{message_text(records::end_not_handled), Error::Kind::crystal_file};
    case structure::CrystalRead::Fault::bad_value:
      return file_error(messages::read_failed, path);
  }
  crystal.store_ = std::move(store);
  crystal.path_ = std::move(path);
  return crystal;
}

Result<Crystal> load_crystal(const std::string& path) {
  const int fd = records::sys::open_read(path.c_str());
  if (fd < 0) return file_error(messages::open_failed, path);
  std::string text;
  const bool read = read_whole_file(fd, text);
  records::sys::close(fd);
  if (!read) return file_error(messages::read_failed, path);
  return crystal_from_text(text, path);
}

}  // namespace model
