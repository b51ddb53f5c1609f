#include "bench/bench.h"

namespace phylab::sim {

Bench::Bench(BenchOptions options, std::unique_ptr<SimClock> clock)
    : options_(std::move(options)),
      clock_(clock ? std::move(clock) : std::make_unique<RealSimClock>()),
      dut_(*clock_),
      ts_(*clock_),
      bus_(dut_, ts_),
      board_(bus_),
      serial_(board_, SerialServerOptions{options_.pacing, options_.serial_link}),
      usb_(board_, options_.usb_devices) {
  serial_.faults().set(options_.serial_fault);
  usb_.faults().set(options_.usb_fault);
}

Bench::~Bench() { stop(); }

bool Bench::start(std::string* error) {
  std::string why;
  if (!serial_.start(&why)) {
    if (error) *error = "board serial line: " + why;
    stop();
    return false;
  }
  return true;
}

void Bench::stop() { serial_.stop(); }

void Bench::clear_faults() {
  serial_.faults().clear();
  usb_.faults().clear();
}

}  // namespace phylab::sim
