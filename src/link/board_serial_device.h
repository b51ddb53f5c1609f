// The board's serial device as the port text names it (board_port.h): the
// local terminal device, or a port served over the network.  Each open picks
// the one its name calls for, so a port chosen later (the serial settings, a
// named bench) may be of the other kind.
#pragma once

#include "link/network_serial_device.h"
#include "link/posix_serial_device.h"

namespace phylab {

class BoardSerialDevice final : public SerialDevice {
 public:
  bool open(const std::string& path) override;
  bool is_open() const override { return active().is_open(); }
  bool set_timeouts(const CommTimeouts& timeouts) override { return active().set_timeouts(timeouts); }
  bool apply_line_settings(const LineSettings& settings) override { return active().apply_line_settings(settings); }
  long write(const uint8_t* data, size_t size) override { return active().write(data, size); }
  long read(uint8_t* buffer, size_t capacity, size_t expected) override {
    return active().read(buffer, capacity, expected);
  }
  void discard_input() override { active().discard_input(); }
  bool flush() override { return active().flush(); }
  bool close() override { return active().close(); }
  int last_error() const override { return last_error_ ? last_error_ : active().last_error(); }
  LowLatency request_low_latency() override { return active().request_low_latency(); }
  std::string latency_timer_file() const override { return active().latency_timer_file(); }
  std::string identity() const override { return active().identity(); }
  std::string error_text() const override { return error_text_.empty() ? active().error_text() : error_text_; }
  bool is_remote() const override { return network_active_; }

 private:
  SerialDevice& active() { return network_active_ ? static_cast<SerialDevice&>(network_) : local_; }
  const SerialDevice& active() const {
    return network_active_ ? static_cast<const SerialDevice&>(network_) : local_;
  }

  PosixSerialDevice local_;
  NetworkSerialDevice network_;
  bool network_active_ = false;
  int last_error_ = 0;       // a port text that names no port
  std::string error_text_;
};

}  // namespace phylab
