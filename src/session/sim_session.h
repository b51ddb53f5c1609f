// The simulated bench started inside the program (--sim): the board on a
// pseudo-terminal, its USB device, the chassis on loopback TCP, and the
// session options that point the program at them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/bench/bench.h"
#include "session/session.h"

namespace phylab {

struct SimBench {
  std::unique_ptr<sim::Bench> bench;
  // Address text for the set-up window: "127.0.0.1", or "127.0.0.1:port"
  // when the chassis had to take another port than the usual one.
  std::string chassis_address;
  // Fills the serial port, USB device and chassis library of `options`.
  void point_session(SessionOptions& options) const;
};

// Starts the bench.  When the chassis' usual port is taken (another bench is
// running), the chassis moves to a free port.  Null with a reason on failure.
std::unique_ptr<SimBench> start_sim_bench(const sim::BenchOptions& options, std::string* error);

// Where the simulated chassis library is for a program in `program_folder`:
// in the build tree, the library the build made; anywhere else, only the one
// installed with the program (<prefix>/<libdir>/phylab beside <prefix>/bin),
// whether or not it exists, so no library planted elsewhere is ever loaded.
std::string sim_library_path_for(const std::filesystem::path& program_folder);
// The same for the running program.
std::string sim_library_path();

}  // namespace phylab
