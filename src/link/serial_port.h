// The COM-port link to the evaluation board (module SerialPort).
#pragma once

#include <cstdint>
#include <string>

#include "link/board_frame.h"
#include "link/message_sink.h"
#include "link/serial_device.h"
#include "link/tick_clock.h"

namespace phylab {

inline constexpr const char* kBoardLineSettings = "460800,n,8,1";

// Read interval 20 ms, read total 1 ms/byte + 1 ms, write total 1 ms/byte + 10 ms.
inline constexpr CommTimeouts kBoardTimeouts{20, 1, 1, 1, 10};

class SerialPort {
 public:
  SerialPort(SerialDevice& device, TickClock& clock, MessageSink& messages);

  // The port name as the program holds it ("/dev/ttyUSB0"; default_port_name()
  // until set); the platform is handed this name followed by ":", which the
  // POSIX adapter strips again.  Choosing a port also accepts whatever device
  // that name leads to next.
  void set_port_name(std::string name) {
    port_name_ = std::move(name);
    board_device_.clear();
  }
  const std::string& port_name() const { return port_name_; }

  // How long the reconnect waits between close and reopen (4000 ms).
  void set_reconnect_wait_ms(uint32_t ms) { reconnect_wait_ms_ = ms; }

  // Besides the settings and timeouts, asks the driver for low-latency mode
  // (one notice per port name when it refuses).  The first device opened is
  // the board's: a later open that finds another device behind the name
  // (another adapter, a reused pseudo-terminal number) is refused with a
  // message naming both.
  bool open_com_port(const std::string& name, const std::string& settings);
  int reconnect_com_port();  // 0 or -1
  void close_com_port();
  // Waits until written frames have left, when they may not have: a reply
  // that arrived proves the board took everything sent before it.
  void flush_com_port();
  bool is_open() const;
  // Whether the port last opened is served over the network.
  bool is_remote() const { return device_.is_remote(); }

  // Frame length, or 0 when the write failed.
  size_t send_write_frame(const std::string& address_hex, const std::string& data_hex, uint8_t width_code);
  // Reply bytes in arrival order; empty on failure or silence.
  Bytes send_read_frame(const std::string& address_hex, uint32_t byte_count, uint8_t width_code);
  // The same frames from numbers (see put_write_frame), as the FPGA register
  // accesses make them: the frame is built in place, nothing parsed.
  size_t send_write_frame(uint32_t address, uint64_t value, uint32_t byte_count, uint8_t width_code);
  Bytes send_read_frame(uint32_t address, uint32_t byte_count, uint8_t width_code);

 private:
  // Copies the frame into the buffer and writes it once; before a frame that
  // expects a reply, input that may be stale is dropped first.  True when
  // every byte went out.
  bool transmit(const Bytes& frame, bool expects_reply);
  // The frame already in buffer_.
  bool transmit_buffer(size_t size, bool expects_reply);
  Bytes take_reply(uint32_t byte_count);
  bool is_board_device(const std::string& name);
  void request_low_latency();

  SerialDevice& device_;
  TickClock& clock_;
  MessageSink& messages_;
  std::string port_name_;
  uint32_t reconnect_wait_ms_ = 4000;
  std::string board_device_;          // identity of the device opened first
  std::string low_latency_noticed_;   // port name the low-latency notice was given for
  bool output_unconfirmed_ = false;   // written frames not yet known to have left
  bool input_may_be_stale_ = false;   // bytes the link did not ask for may be queued
  bool loss_noticed_ = false;         // the device's loss of its line was told since the open
  uint8_t buffer_[255] = {};
};

// The port name the environment asks for (PHYLAB_PORT), else the usual
// device of an FTDI serial converter.
std::string default_port_name();

}  // namespace phylab
