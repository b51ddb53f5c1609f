// Bit polls on either path, FPGA bursts over USB and the FPGA RAM
// (module ReadWriteFunc_c).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/fpga_access.h"
#include "link/usb_link.h"
#include "link/usb_error_list.h"
#include "phy/mdio_access.h"
#include "phy/mii_reader.h"

namespace phylab {

inline constexpr int kBurstChunkElements = 1000;

class BoardPrimitives {
 public:
  BoardPrimitives(FpgaAccess& fpga, MdioAccess& mdio, UsbLink& usb, UsbErrorList& errors, TickClock& clock);

  // 0 once the bit reads 1, -1 when the timeout passed first (the deadline is
  // checked before the bit, so a read that ends late counts as a timeout) or
  // the clock's waits were cancelled (Stop, Ctrl-C).
  // With `phy` the address is a PHY register on the board path, otherwise an
  // FPGA register.
  int poll_bit(uint32_t address, int bit, uint32_t timeout_ms, bool read_flag, bool phy, int16_t core,
               int16_t selector);

  // The same loop on the chassis path at `mii_address`; with read_flag clear
  // nothing is read and the loop ends at the timeout.  With `interval_ms`
  // the bit is read at most once per interval: a read that comes back sooner
  // without it waits out the rest (a chassis across a network takes the
  // interval by itself).
  int smb_poll_bit(const std::string& reg_hex, int bit, uint32_t timeout_ms, bool read_flag, int mii_address,
                   uint32_t interval_ms = 0);

  // Reads count elements of `width` bytes from consecutive FPGA addresses
  // into dest[0..] (indexes past dest's end are skipped).  False when the USB
  // device cannot be opened or nothing came back.
  bool read_fpga_burst(std::vector<int32_t>& dest, uint32_t start, int count, int width);

  // True when the RAM access went out.  A device that cannot be opened, or a
  // write that failed, is reported as false.
  bool write_fpga_ram(uint32_t address, uint32_t data, int select);
  bool read_fpga_ram(uint32_t address);

  // The chassis read used by smb_poll_bit; set once the chassis path exists.
  MiiReader* mii = nullptr;

 private:
  FpgaAccess& fpga_;
  MdioAccess& mdio_;
  UsbLink& usb_;
  UsbErrorList& errors_;
  TickClock& clock_;
};

}  // namespace phylab
