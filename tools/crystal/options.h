#pragma once
// The command line of bendoscope-crystal.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace crystal_tool {

inline constexpr int min_points = 2;
inline constexpr int max_points = 1000;  // the reader's energy-table capacity

struct DebyeWallerOverride {
  int z = 0;
  std::string symbol;
  double b = 0.0;  // Angstrom^2
};

// What f'' carries: photoabsorption alone (the crystal's absorption), or with
// Compton scattering added (the attenuation of the forward beam).
enum class Absorption { photo, photo_compton };

struct Request {
  std::string crystal;
  int h = 0, k = 0, l = 0;
  double emin = 5000.0;  // eV
  double emax = 100000.0;
  int points = max_points;
  std::vector<DebyeWallerOverride> debye_waller;  // later ones win
  Absorption absorption = Absorption::photo;
  bool allow_forbidden = false;  // write a reflection whose structure factor is zero
  std::string output;            // empty: default_output_name
};

enum class Action { generate, help, list, version };

struct Command {
  Action action = Action::generate;
  Request request;
};

// args excludes the program name.
Result<Command> parse_command_line(std::span<const std::string> args);

// CRYSTAL_H_K_L.crystal: "Si_1_1_1.crystal", "Si_11_11_11.crystal",
// "Si_1_-1_1.crystal". The last three '_' fields are the indices, so no two
// requests share a name even when the crystal's name holds a '_' (Si_NIST).
std::string default_output_name(const Request& request);

std::string_view help_text();

}  // namespace crystal_tool
