/*
 * Provides bit polling and bulk FPGA transfers on top of the board's FPGA, MDIO and USB links and
 * a TickClock. Each poll loops in the same order: read, check the deadline, pump events, then test
 * the bit and cancellation. Because of that order, a Stop that arrives during the wait ends the
 * poll. read_fpga_burst reads in chunks within one USB open and turns the bytes into numbers. Each
 * RAM call opens USB, writes FPGA registers and closes USB again.
 */
#include "phy/board_primitives.h"

#include "util/hex_text.h"
#include "util/strict_conversions.h"

namespace phylab {

namespace {
// Division keeps this right for negative values. For -1 and bit 0, -1 / 1 is -1 and -1 % 2 is -1,
// which is nonzero, so the bit reads 1. Bits above 62 give 0 because the shift would leave
// int64_t's range.
int bit_of(int64_t value, int bit) {
  if (bit < 0 || bit > 62) return 0;
  return static_cast<int>((value / (int64_t{1} << bit)) % 2 != 0);
}
}  // namespace

BoardPrimitives::BoardPrimitives(FpgaAccess& fpga, MdioAccess& mdio, UsbLink& usb, UsbErrorList& errors,
                                 TickClock& clock)
    : fpga_(fpga), mdio_(mdio), usb_(usb), errors_(errors), clock_(clock) {}

int BoardPrimitives::poll_bit(uint32_t address, int bit, uint32_t timeout_ms, bool /*read_flag*/, bool phy,
                              int16_t core, int16_t selector) {
  const uint32_t start = clock_.now_ms();
  for (;;) {
    // A read that failed is a reading without the bit.
    int b = 0;
    bool answered = false;
    if (phy) {
      const RegisterRead r = mdio_.read_phy(address, core, selector);
      answered = r.ok;
      b = r.ok ? bit_of(r.value, bit) : 0;
    } else {
      const FpgaRegisterRead r = fpga_.read_fpga(address, 4);
      answered = r.ok;
      b = r.ok ? bit_of(r.value, bit) : 0;
    }
    // A board known to be silent fails at once: it would otherwise be asked
    // in a tight loop until the deadline.
    if (!answered) clock_.wait(1, true);
    if (clock_.now_ms() - start > timeout_ms) return -1;
    clock_.process_events();
    if (b == 1) return 0;
    if (clock_.waits_cancelled()) return -1;  // Stop or Ctrl-C: the poll is a wait too
  }
}

int BoardPrimitives::smb_poll_bit(const std::string& reg_hex, int bit, uint32_t timeout_ms, bool read_flag,
                                  int mii_address, uint32_t interval_ms) {
  const uint32_t start = clock_.now_ms();
  for (;;) {
    int b = 0;
    if (read_flag) {
      const uint32_t read_at = clock_.now_ms();
      const int reg = static_cast<int16_t>(hex_to_long(reg_hex));
      // A read that failed is a reading that does not meet the mask.
      const RegisterRead r = mii ? mii->read_mii(mii_address, reg) : RegisterRead{};
      b = r.ok ? bit_of(r.value, bit) : 0;
      // took measures the read alone. With a 100 ms interval and a 30 ms read that lacks the bit,
      // the loop waits another 70 ms, so reads start about once per interval.
      const uint32_t took = clock_.now_ms() - read_at;
      // A chassis that refuses at once would otherwise be asked in a tight loop.
      if (!r.ok) clock_.wait(1, true);
      else if (b == 0 && took < interval_ms) clock_.wait(interval_ms - took, true);
    } else {
      // Nothing to read: wait for the deadline without spinning.
      clock_.wait(1, true);
    }
    if (clock_.now_ms() - start > timeout_ms) return -1;
    clock_.process_events();
    if (b == 1) return 0;
    if (clock_.waits_cancelled()) return -1;
  }
}

bool BoardPrimitives::read_fpga_burst(std::vector<int32_t>& dest, uint32_t start, int count, int width) {
  if (count < 1 || width < 1) return false;
  const uint8_t code = width_code(width);
  if (!usb_.open_usb()) return false;

  const size_t expected = static_cast<size_t>(count) * static_cast<size_t>(width);
  Bytes bytes;
  bytes.reserve(expected);
  auto read_chunk = [&](uint32_t address, int elements) {
    const Bytes part =
        usb_.usb_read_frame(address_text(address), static_cast<uint32_t>(elements * width), code);
    bytes.insert(bytes.end(), part.begin(), part.end());
    clock_.process_events();  // a Stop between chunks ends the burst
  };
  // Whole chunks of kBurstChunkElements go first, then the remainder. For count 2500 the loop
  // reads at offsets 0 and 1000 and stops at 2000, since 2000 > 1500; the remaining 500 are then
  // read from offset 2000. An exact multiple such as 2000 leaves no remainder.
  if (count > kBurstChunkElements) {
    int off = 0;
    for (; off <= count - kBurstChunkElements && !clock_.waits_cancelled(); off += kBurstChunkElements) {
      read_chunk(start + static_cast<uint32_t>(off), kBurstChunkElements);
    }
    if (count % kBurstChunkElements > 0) read_chunk(start + static_cast<uint32_t>(off), count % kBurstChunkElements);
  } else {
    read_chunk(start, count);
  }
  usb_.close_usb();

  // Stopped while waiting for the data: what did arrive is not the burst.
  if (bytes.empty() || clock_.waits_cancelled()) return false;
  // A short burst is logged and padded with zero bytes so every element still converts; any extra
  // bytes are dropped.
  if (bytes.size() < expected) {
    errors_.add_usb_error("Error: Burst Length is " + std::to_string(bytes.size()) + " instead of " +
                          std::to_string(expected));
    bytes.resize(expected, 0);
  } else if (bytes.size() > expected) {
    bytes.resize(expected);
  }

  // Each element's bytes become hex digits in arrival order, with the first byte most significant.
  // At width 2, bytes 0x12 0x34 give the text 1234.
  for (int i = 0; i < count; ++i) {
    std::string hex;
    for (int k = 0; k < width; ++k) {
      static const char digits[] = "0123456789ABCDEF";
      const uint8_t byte = bytes[static_cast<size_t>(i * width + k)];
      hex += digits[byte >> 4];
      hex += digits[byte & 0xF];
    }
    if (static_cast<size_t>(i) < dest.size()) dest[static_cast<size_t>(i)] = hex_to_long(hex);
    clock_.process_events();
  }
  return true;
}

bool BoardPrimitives::write_fpga_ram(uint32_t address, uint32_t data, int select) {
  if (!usb_.open_usb()) return false;
  // Bits 15..0 hold the data, bits 20..16 the low five address bits, bits 21 and 23 are always
  // set, and bit 24 carries select. Address 3, data 0xAB and select 1 give 0x1A300AB.
  const int64_t word = int64_t{data & 0xFFFF} + int64_t{address & 0x1F} * (int64_t{1} << 16) + (int64_t{1} << 21) +
                       (int64_t{1} << 23) + int64_t{select != 0 ? 1 : 0} * (int64_t{1} << 24);
  bool status = fpga_.write_fpga_register(kFpgaRamAccess, word);
  if (status) status = fpga_.write_fpga_register(kFpgaRamAccess, 0);
  usb_.close_usb();
  return status;
}

bool BoardPrimitives::read_fpga_ram(uint32_t address) {
  if (!usb_.open_usb()) return false;
  const int64_t r3 = fpga_.read_fpga_register(kFpgaMdioCommand);
  // Bit 31 of the command register is set for the RAM access and cleared again afterwards, keeping
  // the other bits as they were read. The result only tells whether the 0 written to the RAM
  // register went out.
  const int64_t raised = (r3 & 0x7FFFFFFF) + (int64_t{1} << 31);
  bool status = fpga_.write_fpga_register(kFpgaMdioCommand, raised);
  if (status) {
    fpga_.write_fpga_register(kFpgaRamAccess, int64_t{address & 0x3FF} + (int64_t{1} << 21));
    status = fpga_.write_fpga_register(kFpgaRamAccess, 0);
    fpga_.write_fpga_register(kFpgaMdioCommand, r3 & 0x7FFFFFFF);
  }
  usb_.close_usb();
  return status;
}

}  // namespace phylab
