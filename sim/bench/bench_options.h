// Options of the simulated bench, shared by phylab-sim and the --sim mode of
// the programs.  Every option is one row of the table in bench_options.cpp:
// a part that needs its own options adds its fields here and its rows there.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "sim/board/reply_faults.h"
#include "sim/phy/phy_scenario.h"
#include "util/option_reader.h"

namespace phylab::sim {

// A library call the chassis refuses with the given (negative) code.
struct ChassisRefusal {
  std::string call;
  int32_t code = 0;
};

inline constexpr int kChassisTcpPort = 16385;

struct BenchOptions {
  // Board
  bool pacing = false;      // serial replies at the real 460800-baud line rate
  // A USB-serial adapter's latency timer: a short reply waits this long in
  // the adapter before it reaches the program (0: no adapter delay).
  int latency_timer_ms = 0;
  int usb_devices = 1;      // attached USB devices (0 = none)
  std::string serial_link;  // stable symlink to the board's pseudo-terminal
  ReplyFault serial_fault;  // armed on the serial line at start
  ReplyFault usb_fault;     // armed on the USB device at start
  // Chassis
  int chassis_port = kChassisTcpPort;  // TCP port on 127.0.0.1; 0 = any free port
  // The slot (1 to 4) whose card is cabled to the DUT.  Slot 4 is what the
  // set-up window takes when no slot is chosen, so a first start finds the PHY.
  int chassis_slot = 4;
  int chassis_controller = 4;                   // the controller type the chassis reports
  // The DUT's address strap (0 to 31): its MII address on the chassis card's
  // bus, which the chassis' address search finds, and PHYCR's PHY ADDR field.
  unsigned phy_address = 0;
  std::vector<ChassisRefusal> chassis_refusals;  // calls refused from the start
  // The network's round-trip time: each chassis answer leaves this long after
  // its request came (0: at once, as on the same machine).
  int chassis_latency_ms = 0;
  // DUT: the cable in its jack and the partner at the far end.  The bench's
  // partner sends the frames it receives back (a port in reverse loopback),
  // so traffic through the cable can be checked; --no-echo turns that off.
  PhyScenario dut_scenario = echoing_partner();
  static PhyScenario echoing_partner() {
    PhyScenario s;
    s.partner.echo = true;
    return s;
  }
  // What the command line said about noise: --seed alone turns on the
  // usual noise (kDefaultNoiseMetres), --noise sets it.
  bool seed_given = false;
  bool noise_given = false;
  // The options as they were given ("--seed 7 --fault open"), empty for the
  // defaults: how the report's head names this bench.
  std::string given_text;
};

// The measurement noise --seed brings when --noise does not say.
inline constexpr double kDefaultNoiseMetres = 0.8;
inline constexpr int kMaxLatencyTimerMs = 255;
inline constexpr int kMaxChassisLatencyMs = 1000;

inline constexpr int kMaxUsbDevices = 16;

struct BenchOptionsResult {
  bool ok = true;
  std::string error;                // what was wrong, naming the option
  BenchOptions options;
  std::vector<std::string> rest;    // arguments that are not bench options, in order
};

// Takes the bench's options out of `args` (read as util/option_reader.h
// reads every command line); anything else is handed back in `rest`.  A "--"
// ends the bench options: it and what follows go to `rest` untouched.
BenchOptionsResult parse_bench_options(const std::vector<std::string>& args, BenchOptions defaults = {});

// How many values the bench option `name` takes (0 for a switch, 1 otherwise),
// or -1 when `name` is not a bench option.  A "=value" after the name is
// ignored here (that form never takes the next argument).  Lets a program that mixes its own
// options with the bench's find where the options end.
int bench_option_values(std::string_view name);

// The bench's options as the option reader takes them, in the help's order.
std::span<const OptionSpec> bench_option_specs();

// One line per option, for --help.
std::string bench_options_help();

}  // namespace phylab::sim
