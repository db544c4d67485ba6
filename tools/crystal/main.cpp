// bendoscope-crystal: writes a crystal data file for bendoscope from xraylib.
#include <iostream>
#include <string>
#include <vector>

#include "command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
  return crystal_tool::run_command(args, std::cout, std::cerr);
}
