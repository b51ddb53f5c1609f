#include "link/fpga_access.h"

#include <string>

#include "util/hex_text.h"

namespace phylab {

FpgaAccess::FpgaAccess(SerialPort& serial, UsbLink& usb, TickClock& clock)
    : serial_(serial), usb_(usb), clock_(clock) {}

void FpgaAccess::run_link_failure_action() {
  if (board_silent_) return;  // said once for this silence
  board_silent_ = true;
  silent_reconnect_at_ = clock_.now_ms();
  if (link_failure_action) link_failure_action();
}

bool FpgaAccess::may_reconnect() {
  if (!board_silent_) return true;
  if (clock_.now_ms() - silent_reconnect_at_ < kSilentReconnectIntervalMs) return false;
  silent_reconnect_at_ = clock_.now_ms();
  return true;
}

int32_t FpgaAccess::read_fpga_register(uint32_t address, int16_t byte_count, bool /*unused*/) {
  return read_fpga(address, byte_count).value;
}

FpgaRegisterRead FpgaAccess::read_fpga(uint32_t address, int16_t byte_count) {
  const uint8_t width = width_code(byte_count);
  const uint32_t count = byte_count > 0 ? static_cast<uint32_t>(byte_count) : 0;

  // A reply of the wrong length is taken as no reply: a byte lost or added
  // on the line would otherwise become a value the register never held.
  auto whole = [count](const Bytes& reply) {
    return count > 0 ? reply.size() == count : !reply.empty() && reply.size() <= 4;
  };
  Bytes reply = serial_.send_read_frame(address, count, width);
  if (!whole(reply) && may_reconnect()) {
    if (serial_.reconnect_com_port() == 0) {
      reply = serial_.send_read_frame(address, count, width);
      if (!whole(reply)) run_link_failure_action();
    } else {
      run_link_failure_action();
    }
  }
  serial_.flush_com_port();
  last_access_answered = whole(reply);
  if (!whole(reply)) {
    ++failed_reads;
    return {};
  }
  board_silent_ = false;  // the board answers again

  uint32_t value = 0;
  for (uint8_t b : reply) value = (value << 8) | b;  // first byte most significant
  return {count > 0, static_cast<int32_t>(value)};
}

bool FpgaAccess::write_fpga_register(uint32_t address, int64_t value, int16_t byte_count, bool close_usb) {
  if (value > 2147483647LL) value -= 4294967296LL;
  // A negative value goes as its 32-bit two's complement; the frame carries
  // the low byte_count bytes.
  const uint64_t bits = value < 0 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
  const uint8_t width = width_code(byte_count);
  const uint32_t count = byte_count > 0 ? static_cast<uint32_t>(byte_count) : 0;

  bool ok = serial_.send_write_frame(address, bits, count, width) != 0;
  if (!ok && may_reconnect()) {
    if (serial_.reconnect_com_port() != 0) {
      run_link_failure_action();
    } else {
      ok = serial_.send_write_frame(address, bits, count, width) != 0;
      if (!ok) run_link_failure_action();
    }
  }
  // A frame that went out says nothing of the board: only a reply ends a
  // silence.
  last_access_answered = ok;
  if (!ok) ++failed_writes;
  if (close_usb) usb_.close_usb();
  if (address == kFpgaControl && value == 1 && LastChip == 0) restart_probe();
  return ok;
}

int64_t mdio_command_word(uint32_t reg_field, bool write, uint16_t data, uint32_t phy_address) {
  return int64_t{data} + int64_t{reg_field} * (int64_t{1} << 16) + (write ? (int64_t{1} << 24) : (int64_t{1} << 25)) +
         int64_t{phy_address} * (int64_t{1} << 27);
}

void FpgaAccess::restart_probe() {
  if (!usb_.open_usb()) return;
  write_fpga_register(kFpgaProbe, 1);
  // The MII addresses the 5-bit field of the command word can name.
  constexpr uint32_t kMiiAddresses = 32;
  for (int round = 0; round < 3; ++round) {
    for (uint32_t a = 0; probe_ && a < kMiiAddresses; ++a) {
      write_fpga_register(kFpgaMdioCommand, mdio_command_word(probe_->reg, false, 0, a));
      const int32_t value = read_fpga_register(kFpgaMdioData);
      write_fpga_register(kFpgaMdioCommand, 0);
      if (value == probe_->answer && a != 1) {
        usb_.close_usb();
        return;
      }
    }
    if (usb_.open_usb()) {
      serial_.send_write_frame(address_text(kFpgaControl), "00000001", width_code(4));
      usb_.close_usb();
    }
    write_fpga_register(kFpgaProbe, 1);
    clock_.process_events();
  }
  usb_.close_usb();
}

}  // namespace phylab
