/*
 * Runs the tool from argument list to exit status: the command line is parsed, and help, list and
 * version print and end there. Generation builds the reflection, turns it into text and hands that
 * to write_atomically. Faults, notes and warnings go to err, results to out, and a run that prints
 * to out succeeds only if finish can flush it.
 */
#include "command.h"

#include <cerrno>
#include <cstring>

#include "atomic_write.h"
#include "crystal_file_text.h"
#include "number_format.h"
#include "options.h"
#include "reflection_model.h"
#include "structure_names.h"

#ifndef BENDOSCOPE_XRL_VERSION
// Must be a string literal, since it is joined to its neighbours by literal concatenation.
#define BENDOSCOPE_XRL_VERSION "unknown"
#endif

namespace crystal_tool {
namespace {

constexpr const char* program = "bendoscope-crystal: ";

// Becomes the tail of the file's title line, so it must not contain a line break.
std::string source_note(const Reflection& r, const Request& request) {
  std::string note = "from xraylib " BENDOSCOPE_XRL_VERSION ", f0 Waasmaier-Kirfel, f'' from ";
  note += request.absorption == Absorption::photo ? "CS_Photo" : "CS_Photo+CS_Compt";
  note += ", B [A^2]:";
  for (const AtomKind& kind : r.kinds) note += ' ' + kind.symbol + '=' + number_text(kind.b);
  return note;
}

void list_crystals(std::ostream& out) {
  for (const std::string& name : known_crystals()) {
    const std::string_view structure = structure_name(name);
    // Pads names to column 14: "Si" gets 12 blanks. A name of 14 or more gets one blank, which
    // also keeps the unsigned subtraction from wrapping.
    out << name << std::string(name.size() < 14 ? 14 - name.size() : 1, ' ')
        << (structure.empty() ? "(structure not recorded)" : structure) << '\n';
  }
}

// What went to standard output must have reached it: a full disk or a closed
// descriptor is a failure, not a success with nothing shown.
int finish(std::ostream& out, std::ostream& err) {
  // Cleared so that a stale errno is not reported as the cause; if the stream had already failed
  // before the flush, the message may carry no reason.
  errno = 0;
  out.flush();
  if (out) return status_ok;
  const int error = errno;
  err << program << "cannot write to standard output" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
      << '\n';
  return status_failed;
}

}  // namespace

int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err, const ElementTables& tables) {
  const Result<Command> command = parse_command_line(args);
  if (!command) {
    err << program << command.error << '\n';
    return status_bad_usage;
  }
  switch (command.value->action) {
    case Action::help:
      out << help_text();
      return finish(out, err);
    case Action::list:
      list_crystals(out);
      return finish(out, err);
    case Action::version:
      out << "bendoscope-crystal " << tool_version << " (xraylib " BENDOSCOPE_XRL_VERSION
          << "), writes crystal data files of format 2.3\n";
      return finish(out, err);
    case Action::generate:
      break;
  }
  const Request& request = command.value->request;
  const Result<Reflection> reflection = build_reflection(request, tables);
  if (!reflection) {
    err << program << reflection.error << '\n';
    return status_failed;
  }
  // Printed before the write, so they appear even when the write then fails.
  for (const std::string& note : reflection.value->notes) err << program << "note: " << note << '\n';
  for (const std::string& warning : reflection.value->warnings) err << program << "warning: " << warning << '\n';
  const std::string path = request.output.empty() ? default_output_name(request) : request.output;
  const std::string fault =
      write_atomically(path, crystal_file_text(*reflection.value, source_note(*reflection.value, request)));
  if (!fault.empty()) {
    err << program << fault << '\n';
    return status_failed;
  }
  // The file is already in place here; if this line cannot be printed the status is still
  // status_failed.
  out << "wrote " << path << ": " << reflection.value->kinds.size() << " atom kind(s), "
      << reflection.value->energy.size() << " energies from " << number_text(request.emin) << " to "
      << number_text(request.emax) << " eV\n";
  return finish(out, err);
}

}  // namespace crystal_tool
