// How the register list and the pages reach the PHY.  The program binds this
// to the chassis MII path at the PHY's MII address; tests bind a recording
// fake.
//
// Results in src/registers: reads are RegisterRead, writes bool, and a
// restore a [[nodiscard]] RestoreOutcome naming each register not put back.
#pragma once

#include <cstdint>

#include "phy/register_read.h"

namespace phylab {

class RegisterAccess {
 public:
  virtual ~RegisterAccess() = default;
  // Register `address` (0..31 direct, 32..0xFFFF extended) with whether the
  // read worked; every page and read-modify-write goes through this.
  virtual RegisterRead read(uint16_t address) = 0;
  // Writes a 16-bit value; true when it worked.
  virtual bool write(uint16_t address, uint16_t value) = 0;

  // The old single-number forms, for texts that keep the -1 / FFFF
  // convention: the value as a signed 16-bit number, or -1 on failure (so a
  // register holding 0xFFFF and a failed read print alike).
  int32_t read_register(uint16_t address) {
    const RegisterRead r = read(address);
    return r.ok ? static_cast<int16_t>(r.value) : -1;
  }
  // 0, or -1 on failure.
  int32_t write_register(uint16_t address, uint16_t value) { return write(address, value) ? 0 : -1; }
};

}  // namespace phylab
