// The command line of the window program:
//   phylab [--sim [bench options]] [--port DEVICE] [--smartbits-lib PATH]
//          [--screenshot-dir DIR]
#pragma once

#include <string>
#include <vector>

#include "session/sim_bench_options.h"

namespace phylab::app {

struct ProgramOptions {
  bool ok = true;
  std::string error;  // what was wrong, naming the option
  bool help = false;
  bool version = false;
  bool sim = false;
  SimBenchOptions bench;     // with sim
  std::string port;            // empty: the stored choice or the default
  std::string smartbits_lib;   // empty: the environment or the default
  std::string screenshot_dir;  // set: render the windows to PNG files and exit
};

// `args` without the program name, read by the option reader
// (util/option_reader.h); the bench's options are taken only after --sim.
ProgramOptions parse_program_options(const std::vector<std::string>& args);

std::string program_usage();

}  // namespace phylab::app
