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

struct Request {
  std::string crystal;
  int h = 0, k = 0, l = 0;
  double emin = 5000.0;  // eV
  double emax = 100000.0;
  int points = max_points;
  std::vector<DebyeWallerOverride> debye_waller;  // later ones win
  std::string output;                             // empty: default_output_name
};

enum class Action { generate, help, list };

struct Command {
  Action action = Action::generate;
  Request request;
};

// args excludes the program name.
Result<Command> parse_command_line(std::span<const std::string> args);

// "Si111.crystal" for Si 1 1 1; negative indices keep their sign: "Si1-11.crystal".
std::string default_output_name(const Request& request);

std::string_view help_text();

}  // namespace crystal_tool
