#include "link/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace phylab {

SerialPort::SerialPort(SerialDevice& device, TickClock& clock, MessageSink& messages)
    : device_(device), clock_(clock), messages_(messages), port_name_(default_port_name()) {}

bool SerialPort::open_com_port(const std::string& name, const std::string& settings) {
  if (!device_.open(name)) {
    const std::string why = device_.error_text();
    std::string text = "Com Port " + name + " not available" + (why.empty() ? "" : ": " + why) +
                       ". Use Serial settings (on the main menu) to setup your ports.";
    // Debian gives serial ports to the dialout group.
    if (device_.last_error() == EACCES || device_.last_error() == EPERM)
      text += " Permission denied: serial ports belong to the dialout group; join it with "
              "\"sudo adduser $USER dialout\", then log out and in again.";
    messages_.message_box(MessageKind::Warning, text);
    return false;
  }
  output_unconfirmed_ = false;
  input_may_be_stale_ = true;  // whatever the line held before this open
  if (!is_board_device(name)) {
    device_.close();
    return false;
  }
  if (!device_.set_timeouts(kBoardTimeouts)) {
    messages_.message_box(MessageKind::Information, "Unable to set timeouts for port " + name +
                                                        " Error: " + std::to_string(device_.last_error()));
    device_.close();
    return false;
  }
  const std::optional<LineSettings> line = build_line_settings(settings);
  if (!line) {
    // The text itself is wrong; no device call failed, so the error is the
    // one for an invalid argument.
    messages_.message_box(MessageKind::Information,
                          "Unable to build Comm DCB " + settings + " Error: " + std::to_string(EINVAL));
    device_.close();
    return false;
  }
  if (!device_.apply_line_settings(*line)) {
    const std::string why = device_.error_text();
    messages_.message_box(MessageKind::Information, "Unable to set Comm DCB " + settings + " Error: " +
                                                        std::to_string(device_.last_error()) +
                                                        (why.empty() ? "" : " (" + why + ")"));
    device_.close();
    return false;
  }
  request_low_latency();
  loss_noticed_ = false;
  return true;
}

bool SerialPort::is_board_device(const std::string& name) {
  const std::string found = device_.identity();
  if (board_device_.empty()) {
    board_device_ = found;
    return true;
  }
  if (found.empty() || found == board_device_) return true;
  messages_.message_box(MessageKind::Warning,
                        "Com Port " + name + " now leads to another device (" + found + ") than the board's (" +
                            board_device_ + "), which was opened first; the link does not use it. Plug the "
                            "board's adapter back in, or start the program again to use this device.");
  return false;
}

void SerialPort::request_low_latency() {
  if (device_.request_low_latency() != LowLatency::Refused || low_latency_noticed_ == port_name_) return;
  low_latency_noticed_ = port_name_;
  std::string file = device_.latency_timer_file();
  if (file.empty()) file = "/sys/bus/usb-serial/devices/<ttyUSBn>/latency_timer";
  messages_.message_box(MessageKind::Notice,
                        "The driver of " + port_name_ + " refused low-latency mode (error " +
                            std::to_string(device_.last_error()) +
                            "): a USB serial adapter may hold each reply for its latency timer (16 ms on FTDI "
                            "chips). Set the timer to 1 ms by hand: echo 1 | sudo tee " + file);
}

int SerialPort::reconnect_com_port() {
  device_.close();  // fails quietly when the port was never opened
  delay_ms(clock_, reconnect_wait_ms_, false);
  if (open_com_port(port_name_ + ":", kBoardLineSettings)) return 0;
  messages_.message_box(MessageKind::Information, port_name_ + " Not available!");
  return -1;
}

void SerialPort::close_com_port() { device_.close(); }

void SerialPort::flush_com_port() {
  if (!device_.is_open() || !output_unconfirmed_) return;
  device_.flush();
  output_unconfirmed_ = false;
}

bool SerialPort::is_open() const { return device_.is_open(); }

bool SerialPort::transmit(const Bytes& frame, bool expects_reply) {
  if (frame.size() > sizeof buffer_) return false;
  std::memcpy(buffer_, frame.data(), frame.size());
  return transmit_buffer(frame.size(), expects_reply);
}

bool SerialPort::transmit_buffer(size_t size, bool expects_reply) {
  if (!device_.is_open() || size == 0) return false;
  // Input still queued belongs to an earlier exchange (a reply that came too
  // late); it must not be taken for the answer to this frame.  It can only be
  // there after an exchange whose reply was not taken whole, and a frame
  // without a reply leaves it for the next one that has one.
  if (expects_reply && input_may_be_stale_) {
    device_.discard_input();
    input_may_be_stale_ = false;
  }
  output_unconfirmed_ = true;
  const bool sent = device_.write(buffer_, size) == static_cast<long>(size);
  // Part of a frame may have gone out: the board could answer it yet.
  if (!sent) input_may_be_stale_ = true;
  return sent;
}

size_t SerialPort::send_write_frame(const std::string& address_hex, const std::string& data_hex,
                                    uint8_t width_code) {
  try {
    const Bytes frame = build_write_frame(address_hex, data_hex, width_code);
    return transmit(frame, false) ? frame.size() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

Bytes SerialPort::send_read_frame(const std::string& address_hex, uint32_t byte_count, uint8_t width_code) {
  try {
    const Bytes frame = build_read_frame(address_hex, byte_count, width_code);
    if (!transmit(frame, true)) return {};
    return take_reply(byte_count);
  } catch (const std::exception&) {
    return {};
  }
}

size_t SerialPort::send_write_frame(uint32_t address, uint64_t value, uint32_t byte_count, uint8_t width_code) {
  const size_t size = put_write_frame(buffer_, sizeof buffer_, address, value, byte_count, width_code);
  return transmit_buffer(size, false) ? size : 0;
}

Bytes SerialPort::send_read_frame(uint32_t address, uint32_t byte_count, uint8_t width_code) {
  if (!transmit_buffer(put_read_frame(buffer_, sizeof buffer_, address, byte_count, width_code), true)) return {};
  return take_reply(byte_count);
}

Bytes SerialPort::take_reply(uint32_t byte_count) {
  const size_t expected = std::min<size_t>(byte_count, sizeof buffer_);
  const long got = device_.read(buffer_, sizeof buffer_, expected);
  // A reply that came short, late or long may have more on the way.
  if (got != static_cast<long>(expected)) input_may_be_stale_ = true;
  if (got < 0 && !loss_noticed_ && !device_.error_text().empty()) {
    // A connection the network lost: said once, with its address; the
    // access fails as any access without a reply does.
    loss_noticed_ = true;
    messages_.message_box(MessageKind::Warning, device_.error_text());
  }
  if (got <= 0) {
    flush_com_port();
    return {};
  }
  output_unconfirmed_ = false;  // the board answered: it had the whole frame
  return Bytes(buffer_, buffer_ + got);
}

std::string default_port_name() {
  const char* env = std::getenv("PHYLAB_PORT");
  if (env != nullptr && *env != '\0') return env;
  return "/dev/ttyUSB0";
}

}  // namespace phylab
