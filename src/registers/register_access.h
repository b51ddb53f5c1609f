// How the register list reaches the PHY.  The program binds this to the
// chassis MII path at the PHY's MII address; tests bind a recording fake.
#pragma once

#include <cstdint>

namespace phylab {

class RegisterAccess {
 public:
  virtual ~RegisterAccess() = default;
  // The 16-bit value of register `address` (0..31 direct, 32..0xFFFF
  // extended).  A failed read answers -1; only the low 16 bits are used.
  virtual int32_t read_register(uint16_t address) = 0;
  // Writes a 16-bit value; 0, or -1 on failure.
  virtual int32_t write_register(uint16_t address, uint16_t value) = 0;
};

}  // namespace phylab
