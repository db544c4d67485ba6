#include "command.h"

#include "atomic_write.h"
#include "crystal_file_text.h"
#include "number_format.h"
#include "options.h"
#include "reflection_model.h"

#ifndef BENDOSCOPE_XRL_VERSION
#define BENDOSCOPE_XRL_VERSION "unknown"
#endif

namespace crystal_tool {
namespace {

constexpr const char* program = "bendoscope-crystal: ";

std::string source_note(const Reflection& r) {
  std::string note = "from xraylib " BENDOSCOPE_XRL_VERSION ", f0 Waasmaier-Kirfel, B [A^2]:";
  for (const AtomKind& kind : r.kinds) note += ' ' + kind.symbol + '=' + number_text(kind.b);
  return note;
}

}  // namespace

int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err, const ElementTables& tables) {
  const Result<Command> command = parse_command_line(args);
  if (!command) {
    err << program << command.error << '\n';
    return status_bad_usage;
  }
  if (command.value->action == Action::help) {
    out << help_text();
    return status_ok;
  }
  if (command.value->action == Action::list) {
    for (const std::string& name : known_crystals()) out << name << '\n';
    return status_ok;
  }
  const Request& request = command.value->request;
  const Result<Reflection> reflection = build_reflection(request, tables);
  if (!reflection) {
    err << program << reflection.error << '\n';
    return status_failed;
  }
  for (const std::string& warning : reflection.value->warnings) err << program << "warning: " << warning << '\n';
  const std::string path = request.output.empty() ? default_output_name(request) : request.output;
  const std::string fault =
      write_atomically(path, crystal_file_text(*reflection.value, source_note(*reflection.value)));
  if (!fault.empty()) {
    err << program << fault << '\n';
    return status_failed;
  }
  out << "wrote " << path << ": " << reflection.value->kinds.size() << " atom kind(s), " << request.points
      << " energies from " << number_text(request.emin) << " to " << number_text(request.emax) << " eV\n";
  return status_ok;
}

}  // namespace crystal_tool
