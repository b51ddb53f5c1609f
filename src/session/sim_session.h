// The simulated bench started inside the program (--sim): the board on a
// pseudo-terminal, its USB device, the chassis on loopback TCP, and the
// session options that point the program at them.
#pragma once

#include <memory>
#include <string>

#include "bench/bench.h"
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

// Where the simulated chassis library is: beside the program (lib/ next to
// bin/, or the program's own folder), else where the build put it.
std::string sim_library_path();

}  // namespace phylab
