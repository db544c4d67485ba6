/*
 * Turns the argument list into one Command, or into the first error met as a one-line message. A
 * single left-to-right pass fills the Request, handing energies and element overrides to small
 * parsers that return a Result and setting bare words aside. After the pass those words become the
 * crystal and its indices, and the checks that need several values together run last. The default
 * file name and the help text stand apart from this pass.
 */
#include "options.h"

#include <xraylib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>

#include "number_parse.h"

namespace crystal_tool {
namespace {

// Success is judged by the error object, not by the number returned. The caller owns that object,
// so it is freed here before the failure is passed on as an empty optional.
std::optional<int> atomic_number_of(const std::string& symbol) {
  // Must start null: the test after the call reads it on success too.
  xrl_error* error = nullptr;
  const int z = SymbolToAtomicNumber(symbol.c_str(), &error);
  if (error != nullptr) {
    xrl_error_free(error);
    return std::nullopt;
  }
  return z;
}

// Splits at the first '=', so "Si=0.46" gives symbol Si and B 0.46. The element is looked up
// before B is read, so a word wrong in both is reported for its element. B = 0 is accepted and
// means a temperature factor of 1.
Result<DebyeWallerOverride> parse_override(const std::string& text) {
  using R = Result<DebyeWallerOverride>;
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return R::failure("--debye-waller expects ELEMENT=B, got \"" + text + "\"");
  DebyeWallerOverride o;
  o.symbol = text.substr(0, eq);
  const std::optional<int> z = atomic_number_of(o.symbol);
  if (!z) return R::failure("--debye-waller: unknown element \"" + o.symbol + "\"");
  o.z = *z;
  // eq + 1 is at most the text's length, so "Si=" yields an empty view rather than an out-of-range
  // substr.
  const std::optional<double> b = parse_finite_double(std::string_view(text).substr(eq + 1));
  if (!b || *b < 0.0)
    return R::failure("--debye-waller: B for " + o.symbol + " must be a number >= 0 (Angstrom^2), got \"" +
                      text.substr(eq + 1) + "\"");
  o.b = *b;
  return {o, {}};
}

// An energy as the study tools take it: eV unless a unit follows, eV, keV or MeV in any
// case but meV (milli-, refused rather than read as mega-), with or without a space.
// The unit moves the decimal exponent, so 30.5keV is 30500 exactly, as 30500 is.
Result<double> parse_energy_eV(const std::string& option, const std::string& text) {
  using R = Result<double>;
  std::string_view number(text);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) number.remove_suffix(1);
  // Walks back over trailing letters only, so an exponent inside the number stays with it:
  // "3.05e1keV" splits into "3.05e1" and "keV". A text of letters alone, such as "inf" or "keV",
  // leaves no number and is refused below.
  std::size_t unit_at = number.size();
  while (unit_at > 0 && std::isalpha(static_cast<unsigned char>(number[unit_at - 1]))) --unit_at;
  std::string unit(number.substr(unit_at));
  number = number.substr(0, unit_at);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) number.remove_suffix(1);
  if (number.empty()) return R::failure(option + ": not a number: \"" + text + "\"");
  int shift = 0;
  if (!unit.empty()) {
    std::string lower = unit;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The exact spelling is tested first because the lowered copy no longer tells meV from MeV.
    if (unit == "meV" || (lower != "ev" && lower != "kev" && lower != "mev"))
      return R::failure(option + ": \"" + unit + "\" is not a unit of the photon energy (accepted: eV, keV, MeV)");
    // Power of ten that takes the unit to eV. At 0 the number's text goes to the parser untouched,
    // its own exponent included.
    shift = lower == "kev" ? 3 : lower == "mev" ? 6 : 0;
  }
  // An exponent of the number's own ("3.05e1keV") adds to the unit's.
  std::string scaled(number);
  if (shift != 0) {
    const std::size_t e = scaled.find_first_of("eE");
    int exponent = 0;
    if (e != std::string::npos) {
      std::string_view digits = std::string_view(scaled).substr(e + 1);
      // std::from_chars reads a minus sign but not a plus, so "3e+1keV" needs the plus removed.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
      // The end test refuses a partly read exponent: "3e1.5keV" stops at ".5".
      if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return R::failure(option + ": not a number: \"" + text + "\"");
      scaled.resize(e);
    }
    // Editing the text leaves a single rounding, in the final parse; multiplying by 1000 would add
    // a second. "3.05e1keV" has been cut to "3.05" and becomes "3.05e4"; "0.03MeV" becomes
    // "0.03e6".
    scaled += "e" + std::to_string(exponent + shift);
  }
  const std::optional<double> value = parse_finite_double(scaled);
  if (!value) return R::failure(option + ": not a number: \"" + text + "\"");
  return {*value, {}};
}

// Also decides whether a word may serve as an option's value. Only a digit after the dash makes a
// negative number, so "-5" is a value while "-.5" counts as an option; a lone "-" is not one.
bool is_option(const std::string& arg) {
  // "-1" is a Miller index, not an option.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// Returns an empty string when all is well. It runs after the whole line is read, since --emin and
// --emax may come in either order and either may keep its default: --emin 120000 alone fails
// against the default maximum of 100000.
std::string check_range(const Request& r) {
  if (r.emin <= 0.0) return "--emin must be positive";
  if (r.emax <= r.emin) return "--emax must be greater than --emin";
  if (r.points < min_points || r.points > max_points)
    return "--points must be between " + std::to_string(min_points) + " and " + std::to_string(max_points);
  return {};
}

}  // namespace

// Options and the four positional words may be mixed freely. --help, --list and --version return
// at once with a fresh Command, dropping what was gathered and skipping the later checks, but an
// error further left is still reported first.
Result<Command> parse_command_line(std::span<const std::string> args) {
  using R = Result<Command>;
  Command command;
  // An alias into command, so what is set through r is what the final return carries.
  Request& r = command.request;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") return {Command{Action::help, {}}, {}};
    if (arg == "--list") return {Command{Action::list, {}}, {}};
    if (arg == "--version") return {Command{Action::version, {}}, {}};
    if (arg == "--allow-forbidden") {
      r.allow_forbidden = true;
      continue;
    }
    if (!is_option(arg)) {
      positional.push_back(arg);
      continue;
    }
    // The final else below takes whatever no earlier branch claims as --debye-waller, so a name
    // added here needs its own branch.
    static constexpr std::string_view valued[] = {"--emin",   "--emax",         "--points",    "-o",
                                                  "--output", "--debye-waller", "--absorption"};
    if (std::find(std::begin(valued), std::end(valued), arg) == std::end(valued))
      return R::failure("unknown option " + arg + " (see --help)");
    // The bound is tested before args[i + 1] is read. A following option is not swallowed: "--emin
    // --emax 60000" reports that --emin needs a value.
    if (i + 1 >= args.size() || is_option(args[i + 1])) return R::failure(arg + " needs a value");
    // Advancing i keeps the value from being read again as a positional word.
    const std::string& value = args[++i];
    if (arg == "--emin" || arg == "--emax") {
      const Result<double> e = parse_energy_eV(arg, value);
      if (!e) return R::failure(e.error);
      (arg == "--emin" ? r.emin : r.emax) = *e.value;
    } else if (arg == "--points") {
      const std::optional<int> n = parse_int(value);
      if (!n) return R::failure("--points: not a whole number: \"" + value + "\"");
      r.points = *n;
    } else if (arg == "--absorption") {
      if (value == "photo") r.absorption = Absorption::photo;
      else if (value == "photo+compton") r.absorption = Absorption::photo_compton;
      else return R::failure("--absorption: expected photo or photo+compton, got \"" + value + "\"");
    } else if (arg == "-o" || arg == "--output") {
      // An empty output stands for the default name in Request, so an explicit empty name is
      // refused rather than taken for it.
      if (value.empty()) return R::failure(arg + " needs a file name");
      r.output = value;
    } else {
      // One or more ELEMENT=B words follow; i is at the first.
      while (true) {
        Result<DebyeWallerOverride> o = parse_override(args[i]);
        if (!o) return R::failure(o.error);
        r.debye_waller.push_back(*o.value);
        // Words are taken while they contain '='. In "--debye-waller Si=0.5 C=0.2 Si 1 1 1" the
        // bare Si ends the list and becomes the crystal. The first word is parsed whatever it
        // holds, so a missing '=' there gets its own message. i stays on the last word used, and
        // the outer loop steps past it.
        if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1].find('=') == std::string::npos) break;
        ++i;
      }
    }
  }
  // Guards the fixed subscripts 0 to 3 below.
  if (positional.size() != 4)
    return R::failure("expected CRYSTAL H K L, got " + std::to_string(positional.size()) + " arguments (see --help)");
  r.crystal = positional[0];
  int* index[] = {&r.h, &r.k, &r.l};
  for (int n = 0; n < 3; ++n) {
    const std::optional<int> v = parse_int(positional[1 + n]);
    if (!v) return R::failure("Miller index \"" + positional[1 + n] + "\" is not a whole number");
    *index[n] = *v;
  }
  if (r.h == 0 && r.k == 0 && r.l == 0) return R::failure("Miller indices 0 0 0 name no reflection");
  if (std::string fault = check_range(r); !fault.empty()) return R::failure(fault);
  return {command, {}};
}

// Uses the crystal and indices alone: energy range, point count and absorption do not enter the
// name, and request.output is not consulted.
std::string default_output_name(const Request& request) {
  return request.crystal + '_' + std::to_string(request.h) + '_' + std::to_string(request.k) + '_' +
         std::to_string(request.l) + ".crystal";
}

// Defaults and limits are written out as plain text here, so a change to Request's initial values,
// min_points or max_points must be repeated by hand.
std::string_view help_text() {
  return R"(Usage: bendoscope-crystal CRYSTAL H K L [options]
       bendoscope-crystal --list | --help | --version

Writes the crystal data file of reflection H K L of CRYSTAL for bendoscope.
Structures, lattice constants and f' come from xraylib; f'' from xraylib's
photoabsorption cross-section by the optical theorem, f'' = E sigma/(2 hc r_e);
the form factors from the Waasmaier-Kirfel coefficients shipped with the tool;
the temperature factor exp(-B/(4 d^2)) from a shipped table of published
room-temperature B values per crystal and element. An element with no value
for its crystal takes its value in its elemental crystal, with a note on
standard error; with no value at all the tool stops and asks for one.

Options:
  --emin ENERGY    lowest energy of the table (default 5000): 30keV, 0.03MeV,
                   30000eV; a bare number is in eV
  --emax ENERGY    highest energy of the table (default 100000), as --emin
  --points N       energies in the table, 2 to 1000 (default 1000): evenly
                   spaced, except two at each absorption edge in the range,
                   one on either side of the jump
  --debye-waller ELEMENT=B ...
                   B in Angstrom^2 for an element, instead of the table's
  --absorption photo|photo+compton
                   what f'' carries (default photo): see Absorption below
  --allow-forbidden
                   write a reflection whose structure factor is zero
  -o FILE          output file (default CRYSTAL_H_K_L.crystal, e.g.
                   Si_1_1_1.crystal, Si_1_-1_1.crystal); a symbolic link is
                   followed, anything but a regular file is refused
  --list           the crystals xraylib knows, with their structures
  --version        the tool's and xraylib's versions
  --help           this text

Absorption: by default f'' carries photoabsorption, and the absorption
coefficient that bendoscope derives from the file is the crystal's
photoabsorption on both sides of every edge. photo+compton adds Compton
scattering, an approximation for the attenuation of the forward beam that
matters for light crystals at high energy: in silicon at 60 keV
photoabsorption is 0.40 of the total attenuation. Rayleigh scattering is
left out in both. photo+compton is the rougher approximation: Compton goes
into every f'', so into chi_h too. The Python package and the study tools add
Compton and Rayleigh to chi_0 alone (attenuation total, their default) and
want a photo file, or they count Compton twice.

A reflection whose structure factor is exactly zero is refused; one with
|F_H| below 1e-3 of |F_0| is written with a warning giving the ratio.

Example: bendoscope-crystal Si 1 1 1 --emin 19000 --emax 61000 -o Si111.crystal
)";
}

}  // namespace crystal_tool
