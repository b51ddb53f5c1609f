/*
 * Builds and runs the simulated bench. The constructor wires every part to one clock in member
 * order and applies the options' faults, refusals, latency and DUT scenario. start() opens the
 * serial line and then the chassis port, and stop() closes them in reverse. A refused scenario is
 * only stored by the constructor and reported by start(), so constructing a Bench does not fail on
 * it.
 */
#include "sim/bench/bench.h"

namespace phylab::sim {

// Members are built in declaration order, so *clock_ exists before the models that take it, and
// each bus exists before the board or chassis that uses it. The slot option counts from 1, so slot
// 4 reaches ChassisOptions as 3.
Bench::Bench(BenchOptions options, std::unique_ptr<SimClock> clock)
    : options_(std::move(options)),
      clock_(clock ? std::move(clock) : std::make_unique<RealSimClock>()),
      dut_(*clock_),
      ts_(*clock_),
      bus_(dut_, ts_),
      card_bus_(dut_),
      board_(bus_),
      serial_(board_, SerialServerOptions{options_.pacing, options_.serial_link, options_.latency_timer_ms}),
      usb_(board_, options_.usb_devices),
      // The chassis card in the chosen slot is cabled to the DUT, at its
      // strapped address; its line is the DUT's.
      chassis_(card_bus_, *clock_, [this] { return dut_.line_state(); },
               ChassisOptions{options_.chassis_controller, options_.chassis_slot - 1, options_.phy_address}),
      chassis_server_(chassis_) {
  dut_.set_phy_address(options_.phy_address);
  serial_.faults().set(options_.serial_fault);
  usb_.faults().set(options_.usb_fault);
  for (const ChassisRefusal& refusal : options_.chassis_refusals)
    chassis_server_.refuse_call(refusal.call, refusal.code);
  chassis_server_.set_latency_ms(options_.chassis_latency_ms);
  std::string why;
  // Kept rather than thrown: start() returns this text before opening anything.
  if (!dut_.set_scenario(options_.dut_scenario, &why)) scenario_error_ = "DUT cable or partner: " + why;
}

Bench::~Bench() { stop(); }

bool Bench::start(std::string* error) {
  if (!scenario_error_.empty()) {
    if (error) *error = scenario_error_;
    return false;
  }
  std::string why;
  if (!serial_.start(&why)) {
    if (error) *error = "board serial line: " + why;
    // Whatever started before the failure is stopped again before returning.
    stop();
    return false;
  }
  // The option parser limits the port to 0–65535, so the cast keeps its value; 0 asks for any free
  // port.
  if (!chassis_server_.start(static_cast<uint16_t>(options_.chassis_port), &why)) {
    if (error) *error = "chassis: " + why;
    stop();
    return false;
  }
  return true;
}

void Bench::stop() {
  // Reverse of start(): the chassis first, then the serial line.
  chassis_server_.stop();
  serial_.stop();
}

void Bench::clear_faults() {
  serial_.faults().clear();
  usb_.faults().clear();
  chassis_server_.clear_faults();
}

}  // namespace phylab::sim
