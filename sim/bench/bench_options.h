// Options of the simulated bench, shared by phylab-sim and the --sim mode of
// the programs.  Every option is one row of the table in bench_options.cpp:
// a part that needs its own options adds its fields here and its rows there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/reply_faults.h"

namespace phylab::sim {

struct BenchOptions {
  // Board
  bool pacing = false;      // serial replies at the real 460800-baud line rate
  int usb_devices = 1;      // attached USB devices (0 = none)
  std::string serial_link;  // stable symlink to the board's pseudo-terminal
  ReplyFault serial_fault;  // armed on the serial line at start
  ReplyFault usb_fault;     // armed on the USB device at start
};

inline constexpr int kMaxUsbDevices = 16;

struct BenchOptionsResult {
  bool ok = true;
  std::string error;                // what was wrong, naming the option
  BenchOptions options;
  std::vector<std::string> rest;    // arguments that are not bench options, in order
};

// Takes the bench's options out of `args` (both "--name value" and
// "--name=value"); anything else is handed back in `rest`.  A "--" ends the
// bench options: what follows it goes to `rest` untouched.
BenchOptionsResult parse_bench_options(const std::vector<std::string>& args, BenchOptions defaults = {});

// One line per option, for --help.
std::string bench_options_help();

}  // namespace phylab::sim
