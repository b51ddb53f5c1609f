// The serial-port seam over the network: a board port served by a
// serial-to-network server (ser2net), either as raw TCP ("socket://HOST:PORT":
// the bytes of the line and nothing else, the server's own configuration
// sets the line) or over telnet with the COM-port control option of RFC 2217
// ("rfc2217://HOST:PORT": the line settings and control lines travel with
// the data, and what the server accepted is read back).
//
// Reads and writes keep the timeouts of the comm API as the local device
// does, so a reply that never comes fails the access alike.  A server that
// takes one client at a time turns a second one away by accepting and
// closing the connection (with a line of text), or by refusing it; both are
// told at once, with the address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/board_port.h"
#include "link/serial_device.h"

namespace phylab {

class NetworkSerialDevice final : public SerialDevice {
 public:
  NetworkSerialDevice() = default;
  ~NetworkSerialDevice() override;
  NetworkSerialDevice(const NetworkSerialDevice&) = delete;
  NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

  // How long a connection may take to come up, and the telnet negotiation
  // and line settings to be answered.
  static constexpr int kConnectLimitMs = 3000;
  static constexpr int kNegotiationLimitMs = 3000;
  // How long a board turned away as in use is asked again.
  static constexpr int kInUseRetryMs = 250;
  // How long a close waits for the server to take the last bytes.
  static constexpr int kCloseLimitMs = 500;

  // `path` is a network port text (board_port.h), optionally followed by the
  // one ":" of the device-name convention.
  bool open(const std::string& path) override;
  bool is_open() const override { return fd_ >= 0; }
  bool set_timeouts(const CommTimeouts& timeouts) override;
  // RFC 2217: sets baud rate, data size, parity, stop size and no flow
  // control, and fails unless the server answers each with the value asked
  // for.  Raw TCP: the server's configuration holds the line; only checked.
  bool apply_line_settings(const LineSettings& settings) override;
  long write(const uint8_t* data, size_t size) override;
  long read(uint8_t* buffer, size_t capacity, size_t expected) override;
  void discard_input() override;
  // The bytes are the network's once written; nothing to wait for.
  bool flush() override;
  bool close() override;
  int last_error() const override { return last_error_; }
  std::string error_text() const override { return error_text_; }
  bool is_remote() const override { return true; }

  // What the server reported for each line setting at the last
  // apply_line_settings (RFC 2217 only; empty otherwise).
  const std::optional<LineSettings>& server_settings() const { return server_settings_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool fail(int error, std::string text = {});
  long fail_io(int error, std::string text = {});
  bool connect_to(const BoardPort& port);
  // Waits for the in-use answer of a server that lets one client in; true
  // when the connection stays.
  bool check_not_in_use(Clock::duration grace);
  bool negotiate_com_port();
  // The in-use failure, with what the server said.
  bool turned_away();
  void reset_telnet();
  // Reads what has arrived (waiting until `deadline` for something, when
  // given); telnet commands are handled, data is appended to pending_.
  // False at the end of the connection or an error.
  bool receive(std::optional<Clock::time_point> deadline);
  void decode(const uint8_t* raw, size_t size, std::vector<uint8_t>& data);
  void on_option(uint8_t verb, uint8_t option);
  void on_subnegotiation();
  bool send_raw(const uint8_t* data, size_t size, std::optional<Clock::time_point> deadline);
  bool send_com_port(uint8_t command, const std::vector<uint8_t>& value);
  std::string closed_text(const std::string& what) const;

  int fd_ = -1;
  BoardPort port_;
  bool telnet_ = false;
  CommTimeouts timeouts_{};
  int last_error_ = 0;
  std::string error_text_;
  std::vector<uint8_t> pending_;  // data received but not yet read
  std::optional<LineSettings> server_settings_;

  // Telnet state.
  enum class Rx { Data, Iac, Option, Sb, SbIac };
  Rx rx_ = Rx::Data;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sb_;
  bool will_sent_[256] = {};
  bool do_sent_[256] = {};
  bool com_port_agreed_ = false;   // the server said DO COM-PORT-OPTION
  bool com_port_refused_ = false;  // it said DONT or WONT
  // The last value the server sent for each COM-PORT-OPTION answer (101 to
  // 112, indexed from 0), since the request that cleared it.
  std::optional<std::vector<uint8_t>> answers_[13];
};

}  // namespace phylab
