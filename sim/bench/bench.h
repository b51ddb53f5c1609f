// The simulated bench: one clock, the DUT and TS PHY cores on the board's
// MDIO bus, the board with its serial line and USB device.  Started in
// process by tests and by the programs' --sim mode, or by phylab-sim.
//
// A new part of the bench gets a member here (after the parts it uses, so it
// is built after them and destroyed before them), its options in
// BenchOptions, and its start and stop in start() and stop().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/bench/bench_mdio_bus.h"
#include "sim/bench/bench_options.h"
#include "sim/board/board_model.h"
#include "sim/board/board_serial_server.h"
#include "sim/board/sim_usb_device.h"
#include "sim/chassis/chassis_model.h"
#include "sim/chassis/chassis_server.h"
#include "sim/common/sim_clock.h"
#include "sim/phy/phy_model.h"

namespace phylab::sim {

class Bench {
 public:
  // Runs on real time unless a clock is given (a ManualSimClock in tests).
  explicit Bench(BenchOptions options = {}, std::unique_ptr<SimClock> clock = nullptr);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Opens the board's serial line and the chassis' TCP port.  False with a
  // reason when it cannot (or when the DUT scenario of the options was refused);
  // everything started so far is stopped again.
  bool start(std::string* error);
  void stop();
  bool running() const { return serial_.running(); }

  const BenchOptions& options() const { return options_; }
  const SimClock& clock() const { return *clock_; }
  PhyModel& dut() { return dut_; }
  PhyModel& ts() { return ts_; }
  MdioBus& mdio_bus() { return bus_; }
  BoardModel& board() { return board_; }

  // Board serial line: the path the program opens, empty while stopped.
  std::string serial_path() const { return serial_.path(); }
  BoardSerialServer& serial() { return serial_; }
  // The board's USB interface as the program's USB layer reaches it.
  phylab::UsbDriver& usb() { return usb_; }
  SimUsbDevice& usb_device() { return usb_; }

  // The traffic-generator chassis: the address and port the program links
  // to (the port is 0 while stopped), its model and its server.
  std::string chassis_address() const { return ChassisServer::kAddress; }
  uint16_t chassis_port() const { return chassis_server_.port(); }
  ChassisModel& chassis() { return chassis_; }
  ChassisServer& chassis_server() { return chassis_server_; }

  // Faults on demand.
  void set_serial_fault(ReplyFault fault) { serial_.faults().set(std::move(fault)); }
  void set_usb_fault(ReplyFault fault) { usb_.faults().set(std::move(fault)); }
  void clear_faults();
  void set_usb_devices(int count) { usb_.set_attached(count); }
  // The chassis answers every later `call` (a library call's name) with `code`.
  void set_chassis_refusal(const std::string& call, int32_t code) { chassis_server_.refuse_call(call, code); }
  // The chassis closes every connection, as when its network goes away.
  void drop_chassis_connections() { chassis_server_.drop_connections(); }
  // The serial device goes away (the program's port sees a hang-up) and
  // comes back, at a new path unless a serial link is kept.
  void close_serial_port() { serial_.close_port(); }
  bool reopen_serial_port(std::string* error) { return serial_.reopen_port(error); }

 private:
  BenchOptions options_;
  std::unique_ptr<SimClock> clock_;
  PhyModel dut_;
  PhyModel ts_;
  BenchMdioBus bus_;
  CardMiiBus card_bus_;
  BoardModel board_;
  BoardSerialServer serial_;
  SimUsbDevice usb_;
  ChassisModel chassis_;
  ChassisServer chassis_server_;
  std::string scenario_error_;  // why options_.dut_scenario was refused
};

}  // namespace phylab::sim
